#include "platform/ClipboardReader.h"

#include "platform/ClipboardOwner.h"
#include "platform/XcbDisplay.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <xcb/xcb.h>

namespace ClipboardReader {
namespace {
// One transfer on a connection and a window of its own, closed when it ends.
class Transfer {
public:
    explicit Transfer(int idleTimeoutMs) : idleTimeoutMs_(idleTimeoutMs) {
        c_ = xcb_connect(nullptr, nullptr); // the display Qt opened, named by DISPLAY
        if (xcb_connection_has_error(c_))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    }
    ~Transfer() {
        if (window_)
            xcb_destroy_window(c_, window_);
        xcb_disconnect(c_);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    QByteArray read(const QString& mimeType) {
        if (!window_)
            return {};
        const xcb_atom_t clipboard = internAtom(c_, "CLIPBOARD"), target = internAtom(c_, mimeType.toLatin1()),
                         incr = internAtom(c_, "INCR");
        into_ = internAtom(c_, "GF_CLIPBOARD_READ");
        xcb_convert_selection(c_, window_, clipboard, target, into_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        QByteArray result;
        bool incremental = false;
        while (xcb_generic_event_t* event = nextEvent()) {
            const uint8_t kind = event->response_type & 0x7f;
            bool done = false;
            if (!incremental && kind == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                if (notify->property == XCB_ATOM_NONE) {
                    done = true; // the owner has nothing of this type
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
                if (change->atom == into_ && change->state == XCB_PROPERTY_NEW_VALUE) {
                    xcb_atom_t type = XCB_ATOM_NONE;
                    const QByteArray piece = take(&type);
                    if (piece.isEmpty())
                        done = true; // an empty piece ends an incremental transfer
                    else
                        result += piece;
                }
            }
            std::free(event);
            if (done)
                return result;
        }
        return {}; // the owner went quiet or the connection broke: a partial picture is no picture
    }

private:
    // The next event, or nothing once the owner has been quiet for the idle bound.
    xcb_generic_event_t* nextEvent() {
        QElapsedTimer quiet;
        quiet.start();
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(c_))
                return event;
            const qint64 left = idleTimeoutMs_ - quiet.elapsed();
            if (left <= 0 || xcb_connection_has_error(c_))
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, int(left));
        }
    }
    // The property's value, deleted once read to its end (which asks the owner for the next piece). It
    // is read a mebibyte at a time: the X server answers one request at a time, and a photo-sized
    // property read at once keeps every other program's requests waiting while it is copied.
    QByteArray take(xcb_atom_t* type) {
        constexpr uint32_t pieceWords = 256 * 1024;
        QByteArray bytes;
        for (uint32_t offsetWords = 0;;) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c_, xcb_get_property(c_, 1, window_, into_, XCB_GET_PROPERTY_TYPE_ANY, offsetWords, pieceWords),
                nullptr);
            if (!reply)
                break;
            *type = reply->type;
            const int length = xcb_get_property_value_length(reply);
            bytes.append(static_cast<const char*>(xcb_get_property_value(reply)), length);
            const uint32_t after = reply->bytes_after;
            std::free(reply);
            // A piece shorter than asked while more is left would be a server out of step: stop there.
            if (after == 0 || length != int(pieceWords * 4)) {
                if (after != 0)
                    bytes.clear();
                break;
            }
            offsetWords += pieceWords;
        }
        xcb_flush(c_);
        return bytes;
    }

    const int idleTimeoutMs_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t into_ = XCB_ATOM_NONE;
};
} // namespace

bool holdsAnotherProgramsClipboard() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") ||
        QGuiApplication::clipboard()->ownsClipboard())
        return false;
    const ClipboardOwner* owner = ClipboardOwner::shared();
    return !owner || !owner->owns();
}

QByteArray read(const QString& mimeType, int idleTimeoutMs) {
    Transfer transfer(idleTimeoutMs);
    return transfer.read(mimeType);
}
} // namespace ClipboardReader
