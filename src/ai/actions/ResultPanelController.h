#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// The answer of one AI action, shown in the status HUD's expanded card: the text (or an error), and
// buttons to insert it into the application that had the focus, to copy it, and to continue the
// conversation in the chat window when that is possible. The HUD owns the content once it shows it.
class ResultPanelController : public QObject {
    Q_OBJECT
public:
    using TextHandler = std::function<void(const QString& text)>;

    // onContinueInChat may be empty: the panel then offers no way into the chat.
    ResultPanelController(const QString& actionName, const QString& model, const QString& actionIcon,
                          TextHandler onInsert, TextHandler onCopy, std::function<void()> onContinueInChat,
                          QObject* parent = nullptr);
    ~ResultPanelController() override;

    std::function<void()> onDismiss;

    // Replaces the shown text; isDone marks it as the complete answer.
    void update(const QString& text, bool isDone);
    void showError(const QString& message);

    QString actionName() const { return actionName_; }
    QString model() const { return model_; }
    QString actionIcon() const { return actionIcon_; }
    QString text() const { return text_; }
    bool isDone() const { return isDone_; }
    bool offersContinueInChat() const { return static_cast<bool>(onContinueInChat_); }
    // The card's content for ActionStatusHUD::expand; built on first use.
    QWidget* contentView();

private:
    QString actionName_;
    QString model_;
    QString actionIcon_;
    TextHandler onInsert_;
    TextHandler onCopy_;
    std::function<void()> onContinueInChat_;
    QString text_;
    bool isDone_ = false;
    QPointer<QWidget> content_;
    QPointer<QLabel> body_;
    QPointer<QLabel> status_;
};
