#include "X11TestDriver.h"
#include "NoiseImage.h"
#include "XAtom.h"
#include "ai/chat/AIChatComposerTextView.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>

namespace {
// Another program's clipboard: it owns CLIPBOARD over a connection of its own and offers the given
// types, whose bytes it sends only once it is released (as a program slow to send a copied photo keeps its reader
// waiting). Until then a request for them waits.
class SlowClipboardOwner {
public:
    using Offer = std::pair<QByteArray, QByteArray>; // a type and its bytes
    explicit SlowClipboardOwner(QList<Offer> offers) : offers_(std::move(offers)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~SlowClipboardOwner() {
        stopping_ = true;
        thread_.join();
    }
    bool owns() const { return owns_; }
    void release() { released_ = true; }
    int imageRequests() const { return imageRequests_; }

private:
    void serve() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, 0, nullptr);
        const xcb_atom_t clipboard = xAtom(c, "CLIPBOARD"), targets = xAtom(c, "TARGETS");
        std::vector<xcb_atom_t> offered{targets};
        for (const Offer& offer : offers_)
            offered.push_back(xAtom(c, offer.first.constData()));
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
        owns_ = owner && owner->owner == window;
        std::free(owner);
        std::vector<xcb_selection_request_event_t> waiting;
        const auto answer = [&](const xcb_selection_request_event_t& request, xcb_atom_t property) {
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request.time;
            notify.requestor = request.requestor;
            notify.selection = request.selection;
            notify.target = request.target;
            notify.property = property;
            xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
            xcb_flush(c);
        };
        while (!stopping_ && !xcb_connection_has_error(c)) {
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 10);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                    if (request.target == targets) {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                            XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.data());
                        answer(request, request.property);
                    } else if (std::find(offered.begin() + 1, offered.end(), request.target) != offered.end()) {
                        ++imageRequests_;
                        waiting.push_back(request);
                    } else {
                        answer(request, XCB_ATOM_NONE);
                    }
                }
                std::free(event);
            }
            if (released_) {
                for (const xcb_selection_request_event_t& request : waiting) {
                    const auto at = std::find(offered.begin() + 1, offered.end(), request.target);
                    const QByteArray& bytes = offers_.at(at - offered.begin() - 1).second;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target,
                                        8, uint32_t(bytes.size()), bytes.constData());
                    answer(request, request.property);
                }
                waiting.clear();
            }
        }
        xcb_destroy_window(c, window);
        xcb_disconnect(c);
    }

    const QList<Offer> offers_;
    std::thread thread_;
    std::atomic<bool> stopping_{false}, owns_{false}, released_{false};
    std::atomic<int> imageRequests_{0};
};
} // namespace

// A picture another program copied is pasted without the window waiting for its bytes: the paste
// returns before the owner sends them, and the picture arrives once it has. (A window that read them on
// its own thread would have given up before the owner was released, and attached nothing.) A type on
// offer whose bytes are no picture gives way to the next type offered.
TEST(AIChatPaste, APictureAnotherProgramCopiedIsReadWithoutHoldingTheWindow) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        return bytes;
    };
    // A photo-sized picture comes over in several pieces of the reader's (noise does not compress).
    const QImage photo = TestImages::noise(QSize(1100, 1000), 7);
    QByteArray photoPNG;
    {
        QBuffer buffer(&photoPNG);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
    }
    ASSERT_GT(photoPNG.size(), 3 * 1024 * 1024);
    const struct {
        const char* name;
        QList<SlowClipboardOwner::Offer> offers;
        QSize size;
    } cases[] = {
        {"one PNG", {{"image/png", encoded("PNG")}}, picture.size()},
        {"a PNG that is no picture, then a JPEG",
         {{"image/png", "not a picture"}, {"image/jpeg", encoded("JPEG")}},
         picture.size()},
        {"a PNG of a few mebibytes", {{"image/png", photoPNG}}, photo.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AIChatComposerTextView composer;
        QList<QByteArray> attached;
        composer.onPasteImages = [&](const QList<QByteArray>& images) { attached += images; };
        composer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));
        ASSERT_FALSE(c.offers.last().second.isEmpty());

        SlowClipboardOwner owner(c.offers);
        ASSERT_TRUE(waitUntil([&] { return owner.owns(); }, 10000)) << "the other program did not get the clipboard";
        ASSERT_TRUE(waitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 10000));
        composer.paste();
        owner.release();
        ASSERT_TRUE(waitUntil([&] { return attached.size() == 1; }, 30000))
            << "the picture was not attached (the owner was asked " << owner.imageRequests() << " times)";
        EXPECT_EQ(QImage::fromData(attached.first()).size(), c.size);
        if (c.offers.last().first == "image/png") { // a PNG is attached as it came
            EXPECT_TRUE(attached.first() == c.offers.last().second) << "the bytes came over whole";
        }
        EXPECT_TRUE(composer.toPlainText().isEmpty());
    }
}
