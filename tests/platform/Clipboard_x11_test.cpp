#include "platform/Clipboard.h"
#include "platform/ClipboardOwner.h"
#include "platform/ClipboardReader.h"
#include "support/Eventually.h"
#include "support/NoiseImage.h"
#include "support/XAtom.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>

// The program's clipboard round trips through the X server: another connection reads what it holds.
// Each read here runs ON the test's main thread (the UI thread) while that thread blocks in it: it can
// only succeed when the clipboard is served from a thread of its own.
namespace {
bool onX() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An incompressible picture of more than 20 MB: many pieces of an incremental transfer.
const QByteArray& largePng() {
    static const QByteArray png = pngOf(TestImages::noise(QSize(2900, 2900), 52));
    return png;
}

const QString kPng = QStringLiteral("image/png");

// A client of its own on the display, as another program would be.
struct OtherProgram {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t window = 0;
    OtherProgram() {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    ~OtherProgram() { xcb_disconnect(c); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // The next event of this kind; nullptr when the connection broke or none came within the bound.
    xcb_generic_event_t* waitFor(uint8_t kind, int ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == kind)
                    return event;
                std::free(event);
            }
            const qint64 left = ms - clock.elapsed();
            if (left <= 0 || xcb_connection_has_error(c))
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, int(left));
        }
    }
    xcb_window_t owner(const char* selection) {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, xAtom(c, selection)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : 0;
        std::free(reply);
        return owner;
    }
};

// Runs `work` on another thread while this (UI) thread keeps its event loop running.
template <typename Work> auto whileTheUIThreadRuns(Work work) {
    auto result = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
    return result.get();
}

class ClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onX())
            GTEST_SKIP() << "needs an X11 display";
    }
};
} // namespace

TEST_F(ClipboardX11, EachRepresentationReachesAnotherProgramByteForByte) {
    const QByteArray tiny = pngOf(TestImages::noise(QSize(3, 2), 1));
    const QString text = QStringLiteral("Grüße, photo #1");
    struct Case {
        const char* what;
        std::function<void()> put;
        QString type;
        QByteArray expected;
    };
    const Case cases[] = {
        {"a small picture",
         [&] {
             Clipboard::shared().setEntries({{kPng, tiny}});
         },
         kPng, tiny},
        {"the second of two representations",
         [&] {
             Clipboard::shared().setEntries({{kPng, tiny}, {QStringLiteral("image/x-gf-test"), "second"}});
         },
         QStringLiteral("image/x-gf-test"), "second"},
        {"text by its type", [&] { Clipboard::shared().setText(text); }, QStringLiteral("text/plain;charset=utf-8"),
         text.toUtf8()},
        {"text as UTF8_STRING", [&] { Clipboard::shared().setText(text); }, QStringLiteral("UTF8_STRING"),
         text.toUtf8()},
        {"text as TEXT", [&] { Clipboard::shared().setText(text); }, QStringLiteral("TEXT"), text.toUtf8()},
        {"text as STRING (Latin-1)", [&] { Clipboard::shared().setText(text); }, QStringLiteral("STRING"),
         text.toLatin1()},
        {"text refuses a picture type", [&] { Clipboard::shared().setText(text); }, kPng, {}},
        {"a picture of more than 20 MB, in pieces",
         [] {
             Clipboard::shared().setEntries({{kPng, largePng()}});
         },
         kPng, largePng()},
    };
    ASSERT_GT(largePng().size(), 20 * 1024 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.put();
        EXPECT_FALSE(ClipboardReader::holdsAnotherProgramsClipboard());
        const QByteArray read = ClipboardReader::read(c.type); // blocks the UI thread
        EXPECT_EQ(read.size(), c.expected.size());
        EXPECT_TRUE(read == c.expected);
    }
}

TEST_F(ClipboardX11, OffersItsTargetsAndTheTimeItTookTheClipboard) {
    Clipboard::shared().setText(QStringLiteral("listed"));
    OtherProgram other;
    const QByteArray targets = ClipboardReader::read(QStringLiteral("TARGETS"));
    ASSERT_EQ(targets.size() % 4, 0);
    QStringList names;
    for (qsizetype i = 0; i < targets.size(); i += 4) {
        const xcb_atom_t atom = *reinterpret_cast<const xcb_atom_t*>(targets.constData() + i);
        xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(other.c, xcb_get_atom_name(other.c, atom), nullptr);
        ASSERT_TRUE(reply);
        names << QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
    }
    for (const char* name :
         {"TARGETS", "TIMESTAMP", "text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name)))
            << name << " missing from " << names.join(' ').toStdString();
    const QByteArray stamp = ClipboardReader::read(QStringLiteral("TIMESTAMP"));
    ASSERT_EQ(stamp.size(), 4);
    EXPECT_NE(*reinterpret_cast<const quint32*>(stamp.constData()), 0u);
}

TEST_F(ClipboardX11, TwoProgramsPasteTheLargePictureAtOnce) {
    Clipboard::shared().setEntries({{kPng, largePng()}});
    auto first = std::async(std::launch::async, [] { return ClipboardReader::read(kPng); });
    auto second = std::async(std::launch::async, [] { return ClipboardReader::read(kPng); });
    // This thread blocks meanwhile: the owner's thread serves both.
    EXPECT_TRUE(first.get() == largePng());
    EXPECT_TRUE(second.get() == largePng());
}

TEST_F(ClipboardX11, MultipleGivesEachAskedTargetAndRefusesTheRest) {
    Clipboard::shared().setEntries({{kPng, largePng()}, {QStringLiteral("text/plain"), "small"}});
    OtherProgram other;
    const xcb_atom_t into = xAtom(other.c, "GF_MULTIPLE"), a = xAtom(other.c, "GF_A"), b = xAtom(other.c, "GF_B"),
                     x = xAtom(other.c, "GF_X");
    const xcb_atom_t pairs[] = {xAtom(other.c, "text/plain"), a, xAtom(other.c, "image/x-none"), x,
                                xAtom(other.c, "TIMESTAMP"),  b};
    xcb_change_property(other.c, XCB_PROP_MODE_REPLACE, other.window, into, xAtom(other.c, "ATOM_PAIR"), 32, 6, pairs);
    xcb_convert_selection(other.c, other.window, xAtom(other.c, "CLIPBOARD"), xAtom(other.c, "MULTIPLE"), into,
                          XCB_CURRENT_TIME);
    xcb_flush(other.c);
    xcb_generic_event_t* notify = other.waitFor(XCB_SELECTION_NOTIFY);
    ASSERT_TRUE(notify);
    EXPECT_EQ(reinterpret_cast<xcb_selection_notify_event_t*>(notify)->property, into);
    std::free(notify);
    const auto value = [&](xcb_atom_t property) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            other.c, xcb_get_property(other.c, 0, other.window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return bytes;
    };
    const QByteArray answered = value(into);
    ASSERT_EQ(answered.size(), qsizetype(sizeof pairs));
    const auto* back = reinterpret_cast<const xcb_atom_t*>(answered.constData());
    EXPECT_EQ(back[1], a);
    EXPECT_EQ(back[3], xcb_atom_t(XCB_ATOM_NONE)); // nothing of that type
    EXPECT_EQ(back[5], b);
    EXPECT_EQ(value(a), QByteArray("small"));
    EXPECT_EQ(value(b).size(), 4);
}

// A program that asked for the large picture and vanished after its first piece: the others still get
// the whole picture.
TEST_F(ClipboardX11, ARequestorThatVanishesMidwayHarmsNoOther) {
    Clipboard::shared().setEntries({{kPng, largePng()}});
    {
        OtherProgram quitter;
        const xcb_atom_t into = xAtom(quitter.c, "GF_QUITTER");
        xcb_convert_selection(quitter.c, quitter.window, xAtom(quitter.c, "CLIPBOARD"), xAtom(quitter.c, "image/png"),
                              into, XCB_CURRENT_TIME);
        xcb_flush(quitter.c);
        xcb_generic_event_t* notify = quitter.waitFor(XCB_SELECTION_NOTIFY);
        ASSERT_TRUE(notify);
        std::free(notify);
        // Reading the INCR announcement with delete=1 asks for the first piece.
        xcb_get_property_reply_t* incr = xcb_get_property_reply(
            quitter.c, xcb_get_property(quitter.c, 1, quitter.window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        ASSERT_TRUE(incr);
        EXPECT_EQ(incr->type, xAtom(quitter.c, "INCR"));
        std::free(incr);
        for (;;) { // the first piece arrives; the program then goes without a word
            xcb_generic_event_t* change = quitter.waitFor(XCB_PROPERTY_NOTIFY);
            ASSERT_TRUE(change);
            const bool piece = reinterpret_cast<xcb_property_notify_event_t*>(change)->state == XCB_PROPERTY_NEW_VALUE;
            std::free(change);
            if (piece)
                break;
        }
    }
    EXPECT_TRUE(ClipboardReader::read(kPng) == largePng());
    EXPECT_EQ(Clipboard::shared().served().size(), 1);
}

// Qt's clipboard (the editor's annotation copy) and the program's own owner take the selection from each
// other by the X rules, and so does another program.
TEST_F(ClipboardX11, OwnersTakeTheClipboardFromEachOther) {
    const QByteArray tiny = pngOf(TestImages::noise(QSize(4, 4), 9));
    Clipboard::shared().setEntries({{kPng, tiny}});
    ASSERT_EQ(Clipboard::shared().served().size(), 1);
    EXPECT_TRUE(Clipboard::mimeData()->data(kPng) == tiny); // read in memory

    QGuiApplication::clipboard()->setText(QStringLiteral("annotation copy"));
    GF_TRY_VERIFY(Clipboard::shared().served().isEmpty());
    EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    EXPECT_FALSE(ClipboardReader::holdsAnotherProgramsClipboard());
    EXPECT_EQ(Clipboard::mimeData()->text(), QStringLiteral("annotation copy"));
    // Qt serves from this thread: the other program reads while it runs.
    EXPECT_EQ(whileTheUIThreadRuns([] { return ClipboardReader::read(QStringLiteral("UTF8_STRING")); }),
              QByteArray("annotation copy"));

    Clipboard::shared().setEntries({{kPng, tiny}});
    GF_TRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());
    EXPECT_TRUE(ClipboardReader::read(kPng) == tiny);

    OtherProgram other;
    xcb_set_selection_owner(other.c, other.window, xAtom(other.c, "CLIPBOARD"), XCB_CURRENT_TIME);
    ASSERT_EQ(other.owner("CLIPBOARD"), other.window);
    GF_TRY_VERIFY(Clipboard::shared().served().isEmpty());
    EXPECT_TRUE(ClipboardReader::holdsAnotherProgramsClipboard());
}

// At quit a running clipboard manager is asked to keep the contents; it reads them while the UI thread
// waits for its answer.
TEST_F(ClipboardX11, QuitHandsTheContentsToAClipboardManager) {
    ClipboardOwner* owner = ClipboardOwner::shared();
    ASSERT_TRUE(owner);
    const QByteArray tiny = pngOf(TestImages::noise(QSize(6, 5), 3));
    Clipboard::shared().setEntries({{kPng, tiny}});
    EXPECT_FALSE(owner->handOverToManager(5000)) << "no manager runs";

    OtherProgram manager;
    xcb_set_selection_owner(manager.c, manager.window, xAtom(manager.c, "CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
    ASSERT_EQ(manager.owner("CLIPBOARD_MANAGER"), manager.window);
    std::promise<QByteArray> saved;
    std::thread managing([&] {
        xcb_generic_event_t* event = manager.waitFor(XCB_SELECTION_REQUEST);
        if (!event) {
            saved.set_value({});
            return;
        }
        const xcb_selection_request_event_t request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
        std::free(event);
        const bool asksToSave = request.target == xAtom(manager.c, "SAVE_TARGETS");
        saved.set_value(asksToSave ? ClipboardReader::read(kPng) : QByteArray());
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = asksToSave ? request.property : xcb_atom_t(XCB_ATOM_NONE);
        notify.time = request.time;
        xcb_send_event(manager.c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(manager.c);
    });
    EXPECT_TRUE(owner->handOverToManager(30000));
    managing.join();
    EXPECT_TRUE(saved.get_future().get() == tiny);
}

// An owner that is let go ends its thread, whether it holds the clipboard or not: its destructor
// returns instead of waiting for ever on a thread that never read the request to stop.
TEST_F(ClipboardX11, AnOwnerLetGoEndsItsThread) {
    for (const bool holding : {false, true}) {
        SCOPED_TRACE(holding ? "holding the clipboard" : "holding nothing");
        auto owner = std::make_shared<ClipboardOwner>();
        ASSERT_TRUE(owner->connected());
        if (holding) {
            ASSERT_TRUE(owner->own({{kPng, pngOf(TestImages::noise(QSize(4, 4), 3))}}));
        }
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::thread([owner = std::move(owner), done = std::move(done)]() mutable {
            owner.reset();
            done.set_value();
        }).detach(); // a destructor that never returns leaves its thread behind, not the test
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the owner's destructor did not return";
    }
}
