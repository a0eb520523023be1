#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class CaptureToolbarButton;

// A text a panel paints itself: what it says, what of it is painted (elided, or nothing, where there is
// no room for all of it), in which font and colour, and where (in the panel's coordinates; the border's
// in global ones).
struct ScrollingCapturePanelText {
    QString text;
    QString shown;
    QFont font;
    QColor color;
    QRect rect;
    int flags; // alignment, and Qt::TextWordWrap for a text that wraps
};

// The live preview beside the selected area: the stitched image so far, its height in pixels and the
// session's status.
class ScrollingCapturePreviewView : public QWidget {
    Q_OBJECT
public:
    explicit ScrollingCapturePreviewView(QWidget* parent = nullptr);

    void update(const QImage& image, int pixelHeight, const QString& status);
    void clearImage();
    // Shown in upper case; orange for "Paused", blue otherwise.
    void setStatus(const QString& status);

    QString statusText() const { return status_; }
    QString pixelText() const { return pixelText_; }
    const QImage& image() const { return image_; }
    QList<ScrollingCapturePanelText> texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QString status_ = QStringLiteral("LIVE");
    QString pixelText_ = QStringLiteral("0 px");
};

// The session's control rail: a coloured dot, the state's title with an optional detail, and one
// button per action, beside the words or, when the rail may not be as wide as it would like, in a row
// below them.
class ScrollingCaptureRailView : public QWidget {
    Q_OBJECT
public:
    enum class ButtonTone { primary, success, warning, danger };
    struct Action {
        QString symbol;
        QString title;
        ButtonTone tone;
        std::function<void()> trigger;
    };

    // The rail's least widths: one line of words beside its buttons, and a message over several lines.
    static constexpr int leastWidth = 294;
    static constexpr int leastMessageWidth = 410;

    explicit ScrollingCaptureRailView(QWidget* parent = nullptr);

    // `maximumWidth`: the most the rail may take; below its least width its buttons go below the words.
    void configure(const QString& title, const QColor& dotColor, const QString& detail, const QList<Action>& actions,
                   bool allowsMultipleLines, int maximumWidth);

    QSize preferredSize() const { return preferredSize_; }
    QString title() const { return title_; }
    QString detail() const { return detail_; }
    QStringList actionTitles() const;
    CaptureToolbarButton* button(const QString& title) const;
    QList<ScrollingCapturePanelText> texts() const;

    static QColor toneColor(ButtonTone tone);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString detail_;
    QColor dotColor_;
    bool multiline_ = false;
    bool buttonsBelow_ = false;
    QSize preferredSize_{leastWidth, 40};
    QList<CaptureToolbarButton*> buttons_;
    // What each button shows and does. The rail is configured again with every preview refresh; buttons
    // that stay the same are kept, so a press is never lost to a button made anew before its release.
    QList<Action> actions_;
    QRect textRect_;
};

// The dashed ring around the grabbed area and its caption, shown by a few small windows (strips of
// the ring, the caption) that never cover the area itself.
class ScrollingCaptureBorderView : public QObject {
    Q_OBJECT
public:
    enum class Tone { active, warning, error };

    explicit ScrollingCaptureBorderView(QObject* parent = nullptr);
    ~ScrollingCaptureBorderView() override;

    void setStatus(const QString& text, Tone tone);
    // The ring's outer edge, the caption (empty for none) and the windows' frames, all global.
    void show(const QRect& ring, const QRect& caption, const QList<QRect>& pieces);
    void hide();
    bool isVisible() const;
    QList<QRect> pieceFrames() const;

    QString text() const { return text_; }
    Tone tone() const { return tone_; }
    static QSize captionSize(const QString& text);
    // The caption as it is painted, none while it has no room.
    std::optional<ScrollingCapturePanelText> captionText() const;

    // Paints the part of the ring and caption that falls in `area` (global) with its top-left at 0, 0.
    void paint(QPainter& painter, const QRect& area) const;

private:
    void repaint();

    QString text_ = QStringLiteral("Preparing scrolling capture");
    Tone tone_ = Tone::active;
    QRect ring_;
    QRect caption_;
    QList<QWidget*> pieces_;
};
