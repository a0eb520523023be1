#pragma once

#include <QAbstractButton>
#include <functional>

// The small "Screenshot context" button at the bottom right of the prompt card: a plus while the
// prompt holds no variable, a checkmark (and disabled by the pane) once it does. Return or Space fire
// it 80 ms after the press, so the press shows.
class PromptVariableFloatButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int keyFireDelayMs = 80;

    PromptVariableFloatButton(const QString& token, const QString& title, const QString& defaultTooltip,
                              QWidget* parent = nullptr);

    QString token() const { return token_; }
    QString title() const { return title_; }
    std::function<void(const QString& token)> onClick;

    bool isPresentInPrompt() const { return isPresentInPrompt_; }
    void setPresentInPrompt(bool present);
    // The symbol and tool tip of the current state.
    QString symbolName() const;
    void refreshAppearance();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString token_;
    QString title_;
    QString defaultTooltip_;
    bool isPresentInPrompt_ = false;
    bool isHovered_ = false;
    bool keyPressed_ = false;
};
