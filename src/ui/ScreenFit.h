#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <optional>

class QScreen;
class QWidget;

// Keeps a top-level window inside the free area of the screen it is on: its least size never asks for
// more than that area holds (a 1920 × 1080 screen at twice the scale holds 960 × 540 points), its size
// and place are brought inside it when it is shown and whenever it moves to another screen, and content
// that cannot shrink that far is put in a scroll area instead of being squeezed over itself. Every
// top-level window of the program installs one, after it has set the least size it wants.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    // How the window's content meets a screen smaller than the content's least size.
    enum class Content {
        scrolls,    // the content keeps its least size and scrolls (it is moved into a scroll area)
        fitsItself, // the content lays itself out in any size (a canvas that zooms, a scroll area of its own)
    };

    static ScreenFit* install(QWidget* window, Content content = Content::scrolls);

    // Brings the window inside the free area of `screen` (its own screen when none is given) now.
    void fit(QScreen* screen = nullptr);
    // True once the window's content was moved into a scroll area for a small screen.
    bool contentScrolls() const { return scrolls_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenFit(QWidget* window, Content content);
    // `place`: also bring the window's place inside the free area (else only its size).
    void fit(QScreen* screen, bool place);
    // `announced`: set when the frame is the one the window manager announced (not a guess).
    QMargins frameMargins(bool* announced = nullptr) const;
    // Whether the window, shown, has a frame other than the one it was fitted with, or reaches out of
    // the screen's free area before it has once stood inside it in its announced frame.
    bool needsFit();
    void moveContentIntoScrollArea();

    QPointer<QWidget> window_;
    Content content_;
    QSize wantedMinimum_;
    QSize minimumSet_{-1, -1};
    bool shownBefore_ = false;
    // Stood inside the free area in its announced frame since it was shown (at once where no window
    // manager frames it).
    bool placed_ = false;
    bool scrolls_ = false;
    bool fitting_ = false;
    QMargins fittedWith_;
    // The place last asked of the window manager, until its report of it comes back; and the place
    // it last reported.
    std::optional<QPoint> requested_;
    QPoint reported_;
    // The recent distinct places asked of the window manager since the window was shown, and the one it
    // opened at: a report of one of them can be a stale one.
    QList<QPoint> askedSinceShown_;
    // Whether the window, framed as announced, stands inside the free area at this place.
    bool insideAt(const QPoint& place) const;
    // Whether a window of this geometry with this frame stands inside its screen's free area.
    bool standsInside(const QRect& geometry, const QMargins& frame) const;
};
