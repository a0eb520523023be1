#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// The small controls of the ask panel. They only look the part; the panel decides what they do.

// A borderless 28 × 28 symbol button of the panel's header (open in the chat, close).
class IntelligentIconButton : public QAbstractButton {
    Q_OBJECT
public:
    IntelligentIconButton(const QString& symbolName, const QString& toolTip, QWidget* parent = nullptr);
    const QString& symbolName() const { return symbolName_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbolName_;
};

// The round send button; while an answer streams it is the stop button.
class IntelligentSendButton : public QAbstractButton {
    Q_OBJECT
public:
    // The aura's accent, the colour of an enabled send button.
    static inline const QColor accentColor = QColor::fromRgbF(0.91f, 0.32f, 0.20f);

    explicit IntelligentSendButton(QWidget* parent = nullptr);
    bool isStopMode() const { return isStopMode_; }
    void setStopMode(bool stop);
    const QString& symbolName() const { return symbolName_; }
    double symbolPointSize() const { return symbolPointSize_; }
    // What it paints now: the round background and the symbol's tint.
    QColor backgroundColor() const;
    QColor symbolColor() const;
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshSymbol();

    bool isStopMode_ = false;
    QString symbolName_;
    double symbolPointSize_ = 13;
};

// A 24-high rounded action under an answer: symbol and title on a faint label-coloured fill.
class IntelligentPillButton : public QAbstractButton {
    Q_OBJECT
public:
    IntelligentPillButton(const QString& title, const QString& symbolName, QWidget* parent = nullptr);
    const QString& symbolName() const { return symbolName_; }
    QColor backgroundColor() const;
    // The natural width of symbol and title, plus 18.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString symbolName_;
};

// A one-click prompt under the card: a symbol and the prompt on a rounded card, as wide as its text
// and at most 392; a longer text wraps inside the chip, which grows in height (never below 34). A
// click anywhere on the chip is a click on it; a disabled chip (a loading placeholder) ignores it.
class IntelligentChipView : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 392;
    static constexpr int minimumHeight = 34;
    static constexpr int maximumLabelWidth = 338;

    IntelligentChipView(const QString& title, const QString& symbolName, QWidget* parent = nullptr);
    // Shows another prompt (or none, for a placeholder) in the same chip.
    void setContent(const QString& title, const QString& symbolName);
    const QString& symbolName() const { return symbolName_; }
    // A placeholder's fixed width; none for a chip sized by its text.
    void setFixedChipWidth(std::optional<int> width);

    // The loading pulse: the chip's opacity swings between 0.85 and 0.4; at a steady 0.6 when the
    // desktop asks for less motion.
    void startPlaceholderPulse();
    // Fades the chip in from transparent after delayMs.
    void fadeIn(int delayMs, int durationMs);
    // Ends a pulse or fade; the chip shows fully.
    void stopEffects();
    // The chip's current opacity and whether it is pulsing.
    double opacity() const;
    bool isPulsing() const;

    QColor fillColor() const;
    QColor borderColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QGraphicsOpacityEffect* opacityEffect(double start);
    int labelWidth() const;

    QString symbolName_;
    std::optional<int> fixedWidth_;
    QPropertyAnimation* animation_ = nullptr;
};
