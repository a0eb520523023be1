#include "ui/ScreenFit.h"

#include "platform/WindowList.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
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

QMargins ScreenFit::frameMargins() const {
    if (!isDecorated(window_))
        return {};
    const QRect frame = window_->frameGeometry();
    const QRect inner = window_->geometry();
    // Once shown, the frame Qt knows is the one there is; a window shown before that has no frame
    // has none only without a window manager. With one, it is being framed again: Qt learns the new
    // frame later and without a move, so the guess stands until then (trusting "no frame" let a
    // window be placed with its title bar off the screen).
    if (window_->isVisible() && (frame != inner || (shownBefore_ && !windowManagerRunning())))
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom());
    const qreal ratio = std::max<qreal>(1, window_->devicePixelRatioF());
    return QMargins(int(std::ceil(kGuessedFrame.left() / ratio)), int(std::ceil(kGuessedFrame.top() / ratio)),
                    int(std::ceil(kGuessedFrame.right() / ratio)), int(std::ceil(kGuessedFrame.bottom() / ratio)));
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
    if (watched != window_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show: {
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
        break;
    }
    case QEvent::ScreenChangeInternal:
        fit();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Framed by the window manager: with the real frame the window may need another look.
        if (window_->isVisible() && frameMargins() != fittedWith_)
            fit();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
