#include "ui/ScreenFit.h"

#include "platform/WindowList.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMoveEvent>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// Until the window manager has framed the window its frame is not known; this is a generous title bar
// and border in device pixels, so the first placement leaves room for them.
constexpr QMargins kGuessedFrame(4, 34, 4, 4);

bool isDecorated(const QWidget* window) {
    const Qt::WindowFlags flags = window->windowFlags();
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
           !flags.testFlag(Qt::FramelessWindowHint) && !flags.testFlag(Qt::X11BypassWindowManagerHint) &&
           !flags.testFlag(Qt::BypassWindowManagerHint);
}

// Asked once: whether a window manager frames the windows.
bool windowManagerRunning() {
    static const bool running = WindowList::shared().hasWindowManager();
    return running;
}

bool exceeds(const QSize& size, const QSize& room) {
    return size.width() > room.width() || size.height() > room.height();
}

} // namespace

ScreenFit::ScreenFit(QWidget* window, Content content)
    : QObject(window), window_(window), content_(content), wantedMinimum_(window->minimumSize()) {
    window->installEventFilter(this);
}

ScreenFit* ScreenFit::install(QWidget* window, Content content) {
    if (!window)
        return nullptr;
    if (auto* existing = window->findChild<ScreenFit*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ScreenFit(window, content);
}

QMargins ScreenFit::frameMargins(bool* announced) const {
    if (announced)
        *announced = false;
    if (!isDecorated(window_))
        return {};
    const qreal ratio = std::max<qreal>(1, window_->devicePixelRatioF());
    const auto points = [ratio](const QMargins& pixels) {
        return QMargins(int(std::ceil(pixels.left() / ratio)), int(std::ceil(pixels.top() / ratio)),
                        int(std::ceil(pixels.right() / ratio)), int(std::ceil(pixels.bottom() / ratio)));
    };
    if (windowManagerRunning()) {
        // The frame the window manager announces once it has framed the window. The frame Qt measures
        // itself can be one the manager is still building (seen on a busy machine: a frame of one pixel
        // at the screen's corner, or the title bar's height at the bottom), and Qt learns the finished
        // one later without a move: the guess stands until the announcement.
        if (window_->isVisible() && window_->testAttribute(Qt::WA_WState_Created))
            if (const std::optional<QMargins> frame = WindowList::shared().frameExtents(uint32_t(window_->winId()))) {
                if (announced)
                    *announced = true;
                return points(*frame);
            }
        return points(kGuessedFrame);
    }
    // Without a window manager a window shown before has the frame Qt knows: none.
    const QRect frame = window_->frameGeometry();
    const QRect inner = window_->geometry();
    if (window_->isVisible() && (frame != inner || shownBefore_))
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom());
    return points(kGuessedFrame);
}

bool ScreenFit::standsInside(const QRect& geometry, const QMargins& frame) const {
    const QScreen* screen = window_ ? window_->screen() : nullptr;
    if (!screen)
        return false;
    // At a fractional point size the frame's edges round either way: a point to spare.
    const int slack = window_->devicePixelRatioF() > 1 ? 1 : 0;
    return screen->availableGeometry().adjusted(0, 0, slack, slack).contains(geometry.marginsAdded(frame));
}

bool ScreenFit::insideAt(const QPoint& place) const {
    bool announced = false;
    const QMargins frame = frameMargins(&announced);
    return announced && frame == fittedWith_ && standsInside(QRect(place, window_->size()), frame);
}

bool ScreenFit::needsFit() {
    QWidget* window = window_;
    if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen())
        return false;
    bool announced = false;
    const QMargins frame = frameMargins(&announced);
    if (frame != fittedWith_)
        return true;
    // Once the window has stood inside the free area in the frame the window manager announced, where it
    // goes from there is the user's (or the program's): a window dragged partly off the screen stays there.
    if (placed_)
        return false;
    // Until then, wherever the window is (the window manager, the program or a stale place Qt sent may
    // have put it there), its frame is brought inside the free area.
    if (!window->screen())
        return false;
    const bool inside = standsInside(window->geometry(), frame);
    // A place still on its way to the window manager is not where the window stands: its reports of
    // places asked for before it (stale ones) can come in between.
    placed_ = placed_ || (inside && announced && !requested_);
    return !inside;
}

void ScreenFit::fit(QScreen* screen) {
    fit(screen, true);
}

void ScreenFit::fit(QScreen* screen, bool place) {
    QWidget* window = window_;
    if (!window || fitting_)
        return;
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    fitting_ = true;
    // A least size set since the last fit is the one the window now wants.
    if (window->minimumSize() != minimumSet_)
        wantedMinimum_ = window->minimumSize();
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameMargins();
    fittedWith_ = frame;
    // At a fractional point size the frame's edges round either way: one point to spare.
    const int slack = window->devicePixelRatioF() > 1 ? 1 : 0;
    const QSize room(std::max(1, area.width() - frame.left() - frame.right() - slack),
                     std::max(1, area.height() - frame.top() - frame.bottom() - slack));

    // Content squeezed below the least size its layout needs, or (for content that does not reflow)
    // below the size the window was designed for, would be drawn over itself: it scrolls instead.
    if (!scrolls_) {
        const bool layoutTooBig = exceeds(window->minimumSizeHint(), room);
        const bool designTooBig = exceeds(wantedMinimum_, room);
        if (layoutTooBig || (content_ == Content::scrolls && designTooBig))
            moveContentIntoScrollArea();
    }
    minimumSet_ = wantedMinimum_.boundedTo(room);
    window->setMinimumSize(minimumSet_);

    if (!window->isMaximized() && !window->isFullScreen()) {
        const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
        if (size != window->size())
            window->resize(size);
        if (!place) {
            fitting_ = false;
            return;
        }
        // The whole frame inside the free area, title bar first. move() places the frame's corner once
        // the window is framed and the client's before; the shift of the client moves either.
        const QPoint client = window->geometry().topLeft();
        const int left = area.left() + frame.left();
        const int top = area.top() + frame.top();
        const int x = std::clamp(client.x(), left, std::max(left, area.right() + 1 - frame.right() - size.width()));
        const int y = std::clamp(client.y(), top, std::max(top, area.bottom() + 1 - frame.bottom() - size.height()));
        const QPoint shift(x - client.x(), y - client.y());
        if (!shift.isNull())
            window->move(window->pos() + shift);
        // Where no window manager frames it, the place just given is final.
        if (!isDecorated(window) || !windowManagerRunning())
            placed_ = true;
    }
    fitting_ = false;
}

void ScreenFit::moveContentIntoScrollArea() {
    QWidget* window = window_;
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ScreenFitScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Content that does not reflow keeps the size the window was designed for (less the window's own
    // bars); content that does keeps only what its layout needs.
    const auto keepDesign = [&](QWidget* content, const QSize& chrome) {
        if (content_ == Content::scrolls)
            content->setMinimumSize((wantedMinimum_ - chrome).expandedTo(content->minimumSizeHint()));
    };
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        QWidget* central = main->centralWidget();
        if (!central) {
            delete scroll;
            return;
        }
        const QSize chrome = (main->minimumSizeHint() - central->minimumSizeHint()).expandedTo(QSize(0, 0));
        main->takeCentralWidget();
        keepDesign(central, chrome);
        scroll->setWidget(central);
        main->setCentralWidget(scroll);
    } else if (QLayout* layout = window->layout()) {
        // The layout moves to an inner widget with every widget it holds; the window keeps only the
        // scroll area.
        auto* inner = new QWidget;
        inner->setLayout(layout);
        keepDesign(inner, QSize(0, 0));
        scroll->setWidget(inner);
        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        outer->addWidget(scroll);
    } else {
        delete scroll;
        return;
    }
    scroll->show();
    scrolls_ = true;
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (window_ && watched == window_->windowHandle() && watched != window_) {
        switch (event->type()) {
        case QEvent::Expose:
            if (needsFit())
                fit();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager's report of where the window stands. The report that carries out the
            // last place asked for ends the wait for it; the widget hears of it only where it differs
            // from the place the widget already took, and is looked at here where it does not.
            if (event->type() == QEvent::Move)
                reported_ = static_cast<QMoveEvent*>(event)->pos();
            if (requested_ && reported_ == *requested_) {
                requested_.reset();
                if (window_->geometry().topLeft() == reported_ && needsFit())
                    fit();
            } else if (requested_ && event->type() == QEvent::Move && !askedSinceShown_.contains(reported_) &&
                       insideAt(*requested_)) {
                // A place never asked for, while the last request waits: the window manager has carried
                // that request out and moved the window on since (the user dragged it). Qt folds
                // notices for one window that arrive together into the last one, so the report of the
                // request itself can be gone on a busy machine. The window stood there, inside in its
                // announced frame: from here on its place is the user's.
                requested_.reset();
                placed_ = true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched != window_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show: {
        placed_ = false;
        requested_.reset();
        askedSinceShown_ = {window_->geometry().topLeft()};
        // A dialog the program has not placed would centre itself over its window when it sees this
        // event, after this filter; a place given here counts as chosen and keeps it from doing so. It
        // is centred here instead, once sized, and then kept on the screen.
        QWidget* owner = window_->parentWidget() ? window_->parentWidget()->window() : nullptr;
        if (qobject_cast<QDialog*>(window_) && !window_->testAttribute(Qt::WA_Moved) && owner && owner->isVisible()) {
            fit(nullptr, false);
            window_->move(owner->frameGeometry().center() - window_->rect().center());
        }
        fit();
        shownBefore_ = true;
        // The window manager maps the window once it has framed and placed it, and Qt may hear of the
        // frame without any move: the window's first exposure is looked at too.
        if (QWindow* handle = window_->windowHandle()) {
            reported_ = handle->geometry().topLeft();
            askedSinceShown_.append(reported_);
            handle->installEventFilter(this);
        }
        break;
    }
    case QEvent::ScreenChangeInternal:
        fit();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // The program's own moves and resizes are requests to the window manager (its reports come to
        // the window's handle, above).
        if (!event->spontaneous()) {
            requested_ = window_->geometry().topLeft();
            if (!askedSinceShown_.contains(*requested_))
                askedSinceShown_.append(*requested_);
            // Only recent places can come back as stale reports.
            if (askedSinceShown_.size() > 64)
                askedSinceShown_.removeFirst();
        }
        if (needsFit())
            fit();
        break;
    case QEvent::WindowActivate:
        // Framed, placed or activated by the window manager, in whatever order its notices come: with
        // the frame it announces the window may need another look.
        if (needsFit())
            fit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
