/*
 * Runs captures end to end on a live X server and compares what comes out with the test window's
 * own pattern image. The fixture places the window and records its screen origin; captureRegion
 * then sends the hot key, the drag and the finishing key, and returns when the overlay has closed.
 * Output and history writing may still be running at that point, so the tests poll for the new
 * session or file before they read it. The clipboard is read over a second X connection while this
 * process keeps answering as its owner.
 */
#include "CaptureX11Fixture.h"
#include "XAtom.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/ScreenshotFileNamePreferences.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "core/Hotkeys.h"
#include "history/HistoryStore.h"
#include "ui/ActionStatusHUD.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

// From the hot key to what leaves the capture: a region dragged over a window with a known pattern
// ends up on the X clipboard (read back by a second X client) or in the save folder, and in the history.

namespace {

// The CLIPBOARD selection converted to `target` by a client of its own, as a pasting application
// would; large answers arrive in increments. Qt events keep flowing so that the owner (this process)
// can answer.
std::optional<QByteArray> readClipboard(const char* target, int timeoutMs = 5000) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect hands back an object even when it fails, so the error is asked for separately
    // and the object still has to be released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t win = xcb_generate_id(c);
    // Increments are announced through property changes on this window. Without the mask a large
    // answer would stall after the first notice until the timeout.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t clipboard = xAtom(c, "CLIPBOARD"), type = xAtom(c, target), property = xAtom(c, "GF_TEST_PASTE"),
                     incr = xAtom(c, "INCR");
    xcb_convert_selection(c, win, clipboard, type, property, XCB_CURRENT_TIME);
    // xcb buffers requests and polling does not send them: without the flush the conversion may
    // not reach the server.
    xcb_flush(c);

    // Reads and deletes the property in one request. The length counts 32-bit units, so UINT32_MAX
    // / 4 asks for the whole value; the server deletes it only when nothing is left unread. A
    // failed reply gives empty bytes and leaves gotType as it was.
    auto takeProperty = [&](xcb_atom_t* gotType) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 1, win, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr);
        QByteArray data;
        if (r) {
            *gotType = r->type;
            data = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        }
        free(r);
        xcb_flush(c);
        return data;
    };
    std::optional<QByteArray> result;
    bool incremental = false, done = false;
    QByteArray collected;
    QElapsedTimer timer;
    timer.start();
    // On a timeout the result stays empty, even when some increments have been collected.
    while (!done && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            // Until the X server sends more, at most a few ms so that this process's own events keep going.
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 5);
            continue;
        }
        // The top bit marks events sent by another client, which is how a selection owner delivers
        // its notice; it is masked off so the kind compares equal.
        const uint8_t kind = e->response_type & 0x7f;
        if (kind == XCB_SELECTION_NOTIFY) {
            const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            // No property means the conversion was refused or nobody owns the clipboard.
            if (n->property == XCB_ATOM_NONE) {
                done = true;
            } else {
                xcb_atom_t got = XCB_ATOM_NONE;
                const QByteArray data = takeProperty(&got); // deleting it asks for the first increment
                if (got == incr) {
                    incremental = true;
                } else {
                    result = data;
                    done = true;
                }
            }
        } else if (kind == XCB_PROPERTY_NOTIFY && incremental) {
            const auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
            // Deleting the property raises a change event too; only a new value brings a chunk.
            if (n->atom == property && n->state == XCB_PROPERTY_NEW_VALUE) {
                xcb_atom_t got = XCB_ATOM_NONE;
                const QByteArray chunk = takeProperty(&got);
                // A zero-length chunk is the owner's end mark.
                if (chunk.isEmpty()) {
                    result = collected;
                    done = true;
                } else {
                    collected += chunk;
                }
            }
        }
        free(e);
    }
    xcb_destroy_window(c, win);
    xcb_disconnect(c);
    return result;
}

// Empty without a store, so the count is then 0. The tests take the first entry as the newest.
QList<CaptureSession> sessions() {
    const HistoryStore* store = CaptureDelivery::shared().historyStore();
    return store ? store->allSessions() : QList<CaptureSession>();
}

class CaptureOutputsX11 : public CaptureX11Fixture {
protected:
    void SetUp() override {
        CaptureX11Fixture::SetUp();
        window.move(160, 120);
        window.show();
        // Painted and placed before the displays are frozen.
        ASSERT_TRUE(waitUntilShownOnScreen(&window));
        // Read after the window is on screen, as the window manager may have moved it;
        // captureRegion adds it to window points.
        origin = window.mapToGlobal(QPoint(0, 0));
    }
    void TearDown() override {
        CaptureX11Fixture::TearDown();
        // The HUD is shared across tests, so its last message must not linger into the next.
        ActionStatusHUD::shared().dismiss();
    }
    // Hot key, then a drag over the pattern from window point `from` to `to`, then `key`.
    void captureRegion(QPoint from, QPoint to, const QString& key) {
        xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+s")});
        ASSERT_TRUE(waitUntil([] { return openOverlay() != nullptr; }));
        // The overlay exists before it has the keyboard; a finishing key sent too early would go
        // to another window.
        ASSERT_TRUE(waitUntil(captureWindowHoldsTheKeyboard)) << "the overlay never took the keyboard";
        drag(origin + from, origin + to);
        xdotool({QStringLiteral("key"), key});
        ASSERT_TRUE(waitUntil([] { return openOverlay() == nullptr; })) << key.toStdString();
    }

    PatternWindow window{QSize(900, 640)};
    QPoint origin;
};

} // namespace

TEST_F(CaptureOutputsX11, CopyKeysPutExactlyTheSelectedPixelsOnTheClipboardAndRecordTheSession) {
    struct Case {
        QString key;
        QPoint from, to;
    };
    // The regions measure 200 x 100, 400 x 300 and 477 x 354, so a picture left over from the
    // previous case fails the size check.
    const QList<Case> cases = {{QStringLiteral("space"), {12, 9}, {212, 109}},
                               {QStringLiteral("Return"), {40, 30}, {440, 330}},
                               {QStringLiteral("ctrl+c"), {301, 257}, {778, 611}}};
    for (const Case& c : cases) {
        const qsizetype before = sessions().size();
        captureRegion(c.from, c.to, c.key);
        ASSERT_TRUE(waitUntil([&] { return sessions().size() == before + 1; })) << c.key.toStdString();
        // The history copy is written on the pool; the copy to the clipboard ends the output.
        ASSERT_TRUE(waitUntil([] { return CaptureEngine::shared().runningFinishingOutputs() == 0; }));

        const std::optional<QByteArray> png = readClipboard("image/png");
        ASSERT_TRUE(png) << c.key.toStdString();
        const QImage pasted = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32);
        // QRect built from two corners includes both, so the end moves in by one: 12,9 to 211,108
        // is 200 x 100, as dragged.
        const QImage expected = window.pattern.copy(QRect(c.from, c.to - QPoint(1, 1)));
        ASSERT_EQ(pasted.size(), expected.size()) << c.key.toStdString();
        EXPECT_TRUE(pasted == expected) << c.key.toStdString() << ": the pixels differ from the selected region";

        const CaptureSession session = sessions().constFirst();
        EXPECT_EQ(session.mode, QStringLiteral("copy"));
        EXPECT_EQ(QSize(int(session.width), int(session.height)), expected.size());
        EXPECT_TRUE(QFileInfo(session.imagePath).isFile()) << session.imagePath.toStdString();
        EXPECT_EQ(QImage(session.imagePath).convertToFormat(QImage::Format_RGB32), expected);
    }
}

TEST_F(CaptureOutputsX11, CtrlSSavesTheNamedFileIntoTheChosenFolder) {
    QTemporaryDir folder;
    CaptureSaveLocationManager::setSaveDirectory(folder.path());
    ScreenshotFileNamePreferences::setPrefix(QStringLiteral("Outputs Test"));
    const qsizetype before = sessions().size();
    const QDateTime started = QDateTime::currentDateTime();

    captureRegion({100, 80}, {612, 400}, QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitUntil([&] { return !QDir(folder.path()).entryList(QDir::Files).isEmpty(); }));
    const QDateTime finished = QDateTime::currentDateTime();

    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The name the preferences give for some second of the capture.
    QStringList names;
    for (QDateTime t = started.addSecs(-1); t <= finished.addSecs(1); t = t.addSecs(1))
        names << ScreenshotFileNamePreferences::fileName(t, QStringLiteral("png"));
    EXPECT_TRUE(names.contains(files.constFirst())) << files.constFirst().toStdString();
    const QString path = QDir(folder.path()).filePath(files.constFirst());
    const QImage saved(path);
    EXPECT_EQ(saved.size(), QSize(512, 320));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), window.pattern.copy(100, 80, 512, 320));

    // The file can be on disk before its history entry is complete, so the wait covers both the
    // entry and its exported path.
    ASSERT_TRUE(waitUntil([&] { return sessions().size() == before + 1 && sessions().constFirst().exportedPath; }));
    EXPECT_EQ(sessions().constFirst().mode, QStringLiteral("save"));
    EXPECT_EQ(sessions().constFirst().exportedPath, path);
    EXPECT_EQ(ActionStatusHUD::shared().currentMessage(), QStringLiteral("Screenshot saved"));

    // Both settings are global, and the folder set above disappears with this test.
    ScreenshotFileNamePreferences::reset();
    CaptureSaveLocationManager::reset();
}
