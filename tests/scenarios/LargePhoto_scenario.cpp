// A full-resolution photo (8000 × 8000 pixels of noise, which no encoder can shrink: a PNG of about
// 190 MB) opened from Home and finished in the editor. Each scenario is judged by the stall watch as
// well as by what arrives: the file, the clipboard, the history.
#include "ScenarioFixture.h"
#include "XAtom.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest/QTest>
#include <poll.h>
#include <sqlite3.h>
#include <xcb/xcb.h>

using namespace Scenario;

namespace {

// The clipboard's PNG as another application pastes it: asked for over a connection of its own and
// taken in as many pieces as its owner sends (an image this size comes by the X incremental protocol).
// Qt's own reader gives up a transfer that lasts longer than a few seconds in all, which a picture of
// 190 MB does on a busy machine; this one waits as long as pieces keep coming, up to the bound.
QByteArray clipboardPng(int timeoutMs) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return {};
    }
    const xcb_atom_t clipboard = xAtom(c, "CLIPBOARD"), png = xAtom(c, "image/png"), incr = xAtom(c, "INCR"),
                     into = xAtom(c, "GF_SCENARIO_PASTE");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_convert_selection(c, window, clipboard, png, into, XCB_CURRENT_TIME);
    xcb_flush(c);

    QElapsedTimer clock;
    clock.start();
    // The next event, or nothing once the bound has passed.
    const auto nextEvent = [&]() -> xcb_generic_event_t* {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(c))
                return event;
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || xcb_connection_has_error(c))
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, int(std::min<qint64>(left, 1000)));
        }
    };
    // The property's value, deleted as it is read (which asks the owner for the next piece).
    const auto take = [&](xcb_atom_t* type) {
        QByteArray bytes;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr);
        if (reply) {
            *type = reply->type;
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
            std::free(reply);
        }
        xcb_flush(c);
        return bytes;
    };

    QByteArray result;
    bool answered = false, incremental = false, done = false;
    while (!done) {
        xcb_generic_event_t* event = nextEvent();
        if (!event)
            break;
        const uint8_t kind = event->response_type & 0x7f;
        if (!answered && kind == XCB_SELECTION_NOTIFY) {
            answered = true;
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify->property == XCB_ATOM_NONE) {
                done = true;
            } else {
                xcb_atom_t type = XCB_ATOM_NONE;
                const QByteArray first = take(&type);
                incremental = type == incr;
                if (!incremental) {
                    result = first;
                    done = true;
                }
            }
        } else if (incremental && kind == XCB_PROPERTY_NOTIFY) {
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (change->atom == into && change->state == XCB_PROPERTY_NEW_VALUE) {
                xcb_atom_t type = XCB_ATOM_NONE;
                const QByteArray piece = take(&type);
                if (piece.isEmpty())
                    done = true; // an empty piece ends the transfer
                else
                    result += piece;
            }
        }
        std::free(event);
    }
    xcb_destroy_window(c, window);
    xcb_disconnect(c);
    return done ? result : QByteArray();
}

constexpr int kSide = 8000;
// Opening records the photo in the history first (an encoding of the whole picture), and every command
// encodes it again: on a slow or sanitized build that takes a while, which the watch does not mind as
// long as the windows answer.
constexpr int kWorkMs = 150000;

class ScenarioLargePhoto : public ScenarioTestBase {
protected:
    void SetUp() override {
        ScenarioTestBase::SetUp();
        if (IsSkipped())
            return;
        const QString folder = QDir(program.home()).filePath(QStringLiteral("Pictures"));
        QDir().mkpath(folder);
        photoPath = QDir(folder).filePath(QStringLiteral("noise.png"));
        photo = QImage(kSide, kSide, QImage::Format_RGB32);
        QRandomGenerator noise(52);
        for (int y = 0; y < kSide; ++y)
            noise.fillRange(reinterpret_cast<quint32*>(photo.scanLine(y)), kSide);
        photo = photo.convertToFormat(QImage::Format_RGB32); // the alpha byte of noise is not kept by PNG
        // Quality 100: stored without compression, which noise would not take anyway.
        ASSERT_TRUE(photo.save(photoPath, "PNG", 100));
        program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    }

    QStringList savedFiles() const { return QDir(program.saveFolder()).entryList(QDir::Files); }

    // Home → Open File… → the photo; answers the editor window once it shows the photo.
    std::optional<Screen::Window> openPhoto() {
        openFromHome(photoPath);
        if (HasFatalFailure())
            return std::nullopt;
        return Screen::waitForWindow(QStringLiteral("^Glintframe — 8000 × 8000$"), kWorkMs);
    }

    // The rectangle tool, and a rectangle dragged out across the middle of the canvas.
    static void drawRectangle(const Screen::Window& editor, int inset) {
        const QPoint centre = editor.frame.center();
        User::keys(QStringLiteral("r"));
        User::drag(centre - QPoint(inset, inset), centre + QPoint(inset, inset));
    }

    // The photo with a drawing on it and nothing else changed: some pixels differ, few do.
    void expectDrawnOn(const QImage& image, const char* where) const {
        ASSERT_EQ(image.size(), photo.size()) << where << " does not hold the photo";
        const double changed = differingFraction(image, photo, 8);
        EXPECT_GT(changed, 0.0005) << where << " lacks the drawing";
        EXPECT_LT(changed, 0.2) << where << " holds another picture";
    }

    // The editor shows the photo: noise at the canvas's centre, not the plain grey that holds its place
    // while the window prepares it. From then on the canvas takes the pointer and keys.
    static bool photoShown(const Screen::Window& editor) {
        const QImage centre = Screen::grab(QRect(editor.frame.center() - QPoint(20, 20), QSize(40, 40)));
        QSet<QRgb> colours;
        for (int y = 0; y < centre.height(); ++y)
            for (int x = 0; x < centre.width(); ++x)
                colours.insert(centre.pixel(x, y));
        return colours.size() > 200;
    }
    static void waitForPhoto(const Screen::Window& editor) {
        ASSERT_TRUE(waitFor([&] { return photoShown(editor); }, kWorkMs)) << "the editor never showed the photo";
    }

    QImage readFile(const QString& path) const {
        QImageReader reader(path);
        reader.setAllocationLimit(1024);
        return reader.read();
    }

    QString photoPath;
    QImage photo;
};

} // namespace

// On a busy machine these caught the UI thread waiting 113–252 ms for the allocator: a worker encoding
// the photo, below the UI thread's priority, held the memory pool the two shared while it mapped a
// large block, and the machine's other work kept it from running on.

// Draw, then Ctrl+S: the file in the save folder holds the drawing, and so does the history's copy.
TEST_F(ScenarioLargePhoto, SaveWritesTheDrawingWithoutHoldingTheWindows) {
    program.start();
    const std::optional<Screen::Window> editor = openPhoto();
    ASSERT_TRUE(editor) << "the photo did not open in the editor\n" << program.output().toStdString();
    waitForPhoto(*editor);
    drawRectangle(*editor, 200);
    User::keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitFor([&] { return savedFiles().size() == 1; }, kWorkMs)) << "Ctrl+S saved nothing";
    ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe — "), kWorkMs)) << "the editor stayed open";
    const HistoryReader history(program.historyDatabase());
    QList<QVariantMap> rows;
    ASSERT_TRUE(waitFor(
        [&] {
            rows = history.rows(QStringLiteral("SELECT imagePath, exportedPath FROM captureSession"));
            return rows.size() == 1 && !rows.first().value(QStringLiteral("exportedPath")).toString().isEmpty();
        },
        kWorkMs))
        << "the saved file was not recorded with the capture";
    expectDrawnOn(readFile(QDir(program.saveFolder()).filePath(savedFiles().first())), "the saved file");
    expectDrawnOn(readFile(rows.first().value(QStringLiteral("imagePath")).toString()), "the history's copy");
    program.checkResponsiveness();
}

// With the history held by another program, Return (Done, which copies) puts the drawing on the
// clipboard at once; the history's copy waits on a worker for the lock. (Ctrl+C runs the same command:
// one photo per scenario keeps it within its time on a busy machine.)
TEST_F(ScenarioLargePhoto, ReturnWhileAnotherProgramHoldsTheHistory) {
    program.start();
    const HistoryReader history(program.historyDatabase());
    for (const char* key : {"Return"}) {
        SCOPED_TRACE(key);
        // The home is new: the photo is the history's only capture. (The history opens after the launch,
        // so a count read before the photo would be of no database at all.)
        const std::optional<Screen::Window> editor = openPhoto();
        ASSERT_TRUE(editor) << "the photo did not open in the editor\n" << program.output().toStdString();
        ASSERT_TRUE(
            waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 1; }, kWorkMs))
            << "the photo was not recorded when it opened";
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(program.historyDatabase()).constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        waitForPhoto(*editor);
        drawRectangle(*editor, 150);
        User::keys(QStringLiteral("Escape")); // the rectangle stays; nothing is selected, so Ctrl+C copies all
        User::keys(QString::fromLatin1(key));
        const bool closed = Screen::waitUntilGone(QStringLiteral("^Glintframe — "), kWorkMs);
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_TRUE(closed) << "the editor stayed open";
        QByteArray pasted = clipboardPng(kWorkMs);
        QBuffer buffer(&pasted);
        QImageReader reader(&buffer, "png");
        reader.setAllocationLimit(1024);
        expectDrawnOn(reader.read(), "the clipboard");
    }
    program.checkResponsiveness();
}

// After a Copy of the photo it is on the clipboard: Home comes to the front again without reading it,
// and Paste from Clipboard opens it in the editor.
TEST_F(ScenarioLargePhoto, HomeWithThePhotoOnTheClipboardAndPaste) {
    program.start();
    std::optional<Screen::Window> editor = openPhoto();
    ASSERT_TRUE(editor) << "the photo did not open in the editor\n" << program.output().toStdString();
    waitForPhoto(*editor);
    User::keys(QStringLiteral("ctrl+c"));
    ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe — "), kWorkMs)) << "the editor stayed open";
    const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
    ASSERT_TRUE(home);
    User::click(home->frame.topLeft() + QPoint(home->frame.width() / 2, 12)); // Home to the front
    const std::optional<QPoint> paste =
        Screen::waitForTextAt(home->frame, QStringLiteral("Paste from Clipboard"), 20000);
    ASSERT_TRUE(paste) << "Home offers no Paste from Clipboard";
    User::click(*paste);
    editor = Screen::waitForWindow(QStringLiteral("^Glintframe — 8000 × 8000$"), kWorkMs);
    EXPECT_TRUE(editor) << "the pasted photo did not open in the editor";
    program.checkResponsiveness();
}

// A rectangle drawn while "Saving…" shows: the file is what the window showed. Either the window took
// no edit while it saved (the rectangle never appeared) or the file holds it; never a window that drew
// it and then closed behind a file without it.
TEST_F(ScenarioLargePhoto, ADrawingDuringTheSaveIsNeverSilentlyLeftOut) {
    program.start();
    const std::optional<Screen::Window> editor = openPhoto();
    ASSERT_TRUE(editor) << "the photo did not open in the editor\n" << program.output().toStdString();
    waitForPhoto(*editor);
    User::keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe — Saving"), 10000)) << "no Saving… shown";
    const QRect canvas(editor->frame.center() - QPoint(260, 260), QSize(520, 520));
    const QImage before = Screen::grab(canvas);
    drawRectangle(*editor, 200);
    // A window that takes the drawing shows it within a frame or two; one that takes no edit never does,
    // and the bound is what that costs. The save of this photo lasts far longer.
    const bool shown = waitFor([&] { return differingFraction(before, Screen::grab(canvas), 24) > 0.002; }, 1000);
    ASSERT_FALSE(Screen::windows(QStringLiteral("^Glintframe — Saving")).isEmpty())
        << "the save ended before the drawing: nothing to judge";
    ASSERT_TRUE(waitFor([&] { return savedFiles().size() == 1; }, kWorkMs)) << "Ctrl+S saved nothing";
    const QImage saved = readFile(QDir(program.saveFolder()).filePath(savedFiles().first()));
    ASSERT_EQ(saved.size(), photo.size());
    const bool kept = differingFraction(saved, photo, 8) > 0.0005;
    EXPECT_EQ(shown, kept) << (shown ? "the window showed the rectangle, the file lacks it"
                                     : "the file holds a rectangle the window never showed");
    EXPECT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe — "), kWorkMs));
    program.checkResponsiveness();
}

// Ctrl+W while "Saving…" shows: the save the user started still writes its file, and the window closes
// once it has.
TEST_F(ScenarioLargePhoto, CloseDuringTheSaveKeepsTheSave) {
    program.start();
    const std::optional<Screen::Window> editor = openPhoto();
    ASSERT_TRUE(editor) << "the photo did not open in the editor\n" << program.output().toStdString();
    waitForPhoto(*editor);
    drawRectangle(*editor, 200);
    User::keys(QStringLiteral("Escape"));
    User::keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe — Saving"), 10000)) << "no Saving… shown";
    User::keys(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(waitFor([&] { return savedFiles().size() == 1; }, kWorkMs)) << "the save was dropped";
    expectDrawnOn(readFile(QDir(program.saveFolder()).filePath(savedFiles().first())), "the saved file");
    EXPECT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe — "), kWorkMs));
    program.checkResponsiveness();
}
