#pragma once

// What the tests that run under Xvfb share: waiting for the program to react, and driving the pointer
// and the keyboard like a user through xdotool (XTest).

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

// Spins the event loop until the condition holds; false when it still does not after `ms`.
template <typename Pred> bool waitUntil(Pred pred, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20); // the poll's interval, not a guess at how long the condition takes
    }
    return true;
}

// Whether the screen's picture shows the drawn one moved by (dx, dy) device pixels. A blinking caret or a
// window edge the window manager draws over may differ; the window as a whole not.
inline bool showsAlike(const QImage& shown, const QImage& drawn, int dx, int dy) {
    qint64 differing = 0;
    const int width = shown.width() - std::abs(dx), height = shown.height() - std::abs(dy);
    for (int y = 0; y < height; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y + std::max(dy, 0))) + std::max(dx, 0);
        const auto* b = reinterpret_cast<const QRgb*>(drawn.constScanLine(y + std::max(-dy, 0))) + std::max(-dx, 0);
        for (int x = 0; x < width; ++x)
            differing += std::abs(qRed(a[x]) - qRed(b[x])) > 16 || std::abs(qGreen(a[x]) - qGreen(b[x])) > 16 ||
                         std::abs(qBlue(a[x]) - qBlue(b[x])) > 16;
    }
    return differing * 100 <= qint64(shown.width()) * shown.height();
}

// True once the X server shows the widget as it paints itself: mapped, placed by the window manager and
// drawn (an animation that fades it in has ended). What comes next (a capture that freezes the screen, a
// picture of the screen, a pointer aimed at it) meets it on the screen.
inline bool isShownOnScreen(QWidget* widget) {
    if (!widget || !widget->isVisible())
        return false;
    const QRect where(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    QScreen* screen = QGuiApplication::screenAt(where.center());
    if (!screen)
        return false;
    // What of it lies on the screen (a window manager may push a screen-sized window partly off it).
    const QRect visible = where.intersected(screen->geometry());
    if (visible.isEmpty())
        return false;
    const QRect onScreen = visible.translated(-screen->geometry().topLeft());
    QImage shown = screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    QImage drawn = widget->grab(QRect(visible.topLeft() - where.topLeft(), visible.size()))
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    if (drawn.size() != shown.size())
        drawn = drawn.scaled(shown.size());
    if (shown.isNull() || drawn.isNull())
        return false;
    // At a scale that puts the window between two device pixels, the screen has it a pixel off where the
    // widget's own picture has it: the picture may lie shifted by one.
    const int slack = qFuzzyCompare(widget->devicePixelRatioF(), 1.0) ? 0 : 1;
    for (int dy = -slack; dy <= slack; ++dy)
        for (int dx = -slack; dx <= slack; ++dx)
            if (showsAlike(shown, drawn, dx, dy))
                return true;
    return false;
}
inline bool waitUntilShownOnScreen(QWidget* widget, int ms = 30000) {
    return waitUntil([&] { return isShownOnScreen(widget); }, ms);
}

// The last click or drag has ended here: its release reached the widgets (a slider held down would
// repeat its step).
inline bool pointerReleased() {
    return QGuiApplication::mouseButtons() == Qt::NoButton;
}

// Runs xdotool with the arguments, then lets the events it caused reach this process.
inline void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(5000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // A hand's pause between two actions, not a wait for their effect: callers wait for what they judge.
    QTest::qWait(60);
}

// Where the keys went: each key press this process took in while it lives, with each widget it reached,
// and where the focus is now. For the message of a test that waited in vain for a key's effect.
class KeyTrail : public QObject {
public:
    KeyTrail() { QCoreApplication::instance()->installEventFilter(this); }
    ~KeyTrail() override { QCoreApplication::instance()->removeEventFilter(this); }
    KeyTrail(const KeyTrail&) = delete;
    KeyTrail& operator=(const KeyTrail&) = delete;

    std::string describe() const {
        const auto name = [](const QObject* o) {
            return o ? QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('"') + o->objectName() +
                           QLatin1Char('"')
                     : QStringLiteral("none");
        };
        QString text =
            QStringLiteral("keys taken in: ") + (trail_.isEmpty() ? QStringLiteral("none") : trail_.join(u"; "));
        text += QStringLiteral("; focus: ") + name(QApplication::focusWidget());
        text += QStringLiteral("; active window: ") + name(QApplication::activeWindow());
        text += QStringLiteral("; open popup: ") + name(QApplication::activePopupWidget());
        // And the X server's own focus, which Qt's focus above does not show: keys sent while it is on no
        // window are dropped.
        QProcess focus;
        focus.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")});
        focus.waitForFinished(5000);
        text += QStringLiteral("; X focus: ") +
                QString::fromUtf8(focus.readAllStandardOutput() + focus.readAllStandardError()).trimmed();
        return text.toStdString();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            trail_ << QKeySequence(key->keyCombination()).toString() + QStringLiteral(" to ") +
                          QString::fromLatin1(watched->metaObject()->className());
        }
        return false;
    }

private:
    QStringList trail_;
};
