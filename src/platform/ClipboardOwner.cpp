/*
 * Holds the X CLIPBOARD selection and answers other programs' requests for it on a dedicated
 * thread with its own server connection. Callers post commands to a mutex-guarded queue, wake the
 * thread through a pipe and wait on a promise for the answer. The thread's loop runs those
 * commands, then handles X events, writing values into the requestors' properties whole or piece
 * by piece. The queue, the stop flag and a published copy of the entries are shared under the
 * mutex; the connection, offers and transfers belong to the thread from its start until it is
 * joined, so they need no lock.
 */
#include "platform/ClipboardOwner.h"

#include "platform/XcbDisplay.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {
// A value larger than this goes in pieces of this size: one piece is one request the X server copies
// while every other program waits, and one write this thread may wait on.
constexpr uint32_t kLargestPiece = 512 * 1024;
// How long the UI thread waits for the server to name this program the owner.
constexpr int kOwnTimeoutMs = 5000;

// The comparison is exact and case-sensitive: only these two spellings bring in the text aliases
// that offersFor adds.
bool isText(const QString& mimeType) {
    return mimeType == QLatin1String("text/plain") || mimeType == QLatin1String("text/plain;charset=utf-8");
}

// One representation as the X server names it: the target a requestor asks for and the type of the
// property it gets.
struct Offer {
    xcb_atom_t target = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes;
};

struct Offers {
    QList<ClipboardEntry> entries;
    std::vector<Offer> offers;
    // Server time at which the selection was taken; serve measures requests against it and the
    // TIMESTAMP target returns it.
    xcb_timestamp_t since = XCB_CURRENT_TIME;

    const Offer* find(xcb_atom_t target) const {
        const auto it =
            std::find_if(offers.cbegin(), offers.cend(), [target](const Offer& o) { return o.target == target; });
        return it == offers.cend() ? nullptr : &*it;
    }
};

// A value going to one requestor's property in pieces, each sent once the requestor deleted the last.
struct Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes; // shares the served value: a new copy or a clear leaves a running transfer whole
    qsizetype offset = 0;
    qint64 lastAskedMs = 0;
};
} // namespace

struct ClipboardOwner::State {
    // Shared with the threads that call in.
    mutable std::mutex mutex;
    std::deque<std::function<void()>> commands;
    // A copy of the entries behind current, so that served can answer on other threads without
    // touching the owner thread's fields.
    QList<ClipboardEntry> published;
    bool stop = false;
    // The owner's thread polls and drains wake[0], post writes to wake[1]; -1 marks an end that
    // was not opened.
    int wake[2] = {-1, -1};
    std::thread thread;

    // The owner's thread only.
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    uint32_t pieceBytes = kLargestPiece;
    struct {
        xcb_atom_t clipboard, targets, timestamp, multiple, incr, atomPair, utf8String, text, stamp, manager,
            saveTargets, saveList;
    } atom{};
    std::shared_ptr<const Offers> current;
    std::vector<Transfer> transfers;
    // Events that serverTime met while waiting for its own; run passes them to handle after the
    // batch of commands.
    std::deque<xcb_generic_event_t*> deferred;
    // Set while a request to the clipboard manager is open and reset once answered, since a
    // promise takes only one value.
    std::shared_ptr<std::promise<bool>> handover;
    QElapsedTimer clock;

    bool open() {
        c = xcb_connect(nullptr, nullptr); // the display Qt opened, named by DISPLAY
        if (xcb_connection_has_error(c))
            return false;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        atom.clipboard = internAtom(c, "CLIPBOARD");
        atom.targets = internAtom(c, "TARGETS");
        atom.timestamp = internAtom(c, "TIMESTAMP");
        atom.multiple = internAtom(c, "MULTIPLE");
        atom.incr = internAtom(c, "INCR");
        atom.atomPair = internAtom(c, "ATOM_PAIR");
        atom.utf8String = internAtom(c, "UTF8_STRING");
        atom.text = internAtom(c, "TEXT");
        atom.stamp = internAtom(c, "GF_CLIPBOARD_STAMP");
        atom.manager = internAtom(c, "CLIPBOARD_MANAGER");
        atom.saveTargets = internAtom(c, "SAVE_TARGETS");
        atom.saveList = internAtom(c, "GF_CLIPBOARD_SAVE");
        // The largest request the server takes, less the request's own header.
        const uint64_t largest = uint64_t(xcb_get_maximum_request_length(c)) * 4;
        // The server counts in 4-byte units: a limit of 65535 units is 262140 bytes, which gives
        // pieces of 262076, while a limit of several megabytes leaves kLargestPiece in force.
        pieceBytes = uint32_t(std::min<uint64_t>(kLargestPiece, largest > 64 ? largest - 64 : 4096));
        xcb_flush(c);
        // Non-blocking at both ends: the drain loop in run stops when the pipe is empty, and post
        // does not wait on a full one.
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        clock.start();
        return !xcb_connection_has_error(c);
    }

    // The command is queued before the byte is written, so the thread finds it when it wakes.
    void post(std::function<void()> command) {
        {
            const std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        const char byte = 1;
        // A write that fails on a full pipe loses nothing, since the bytes already in it wake the
        // thread.
        [[maybe_unused]] const ssize_t written = ::write(wake[1], &byte, 1);
    }

    void publish(QList<ClipboardEntry> entries) {
        const std::lock_guard lock(mutex);
        published = std::move(entries);
    }

    // ---- the owner's thread ----

    void run() {
        for (;;) {
            // Commands are taken out under the lock but run without it: publish and the stop
            // command lock the same mutex and would deadlock otherwise.
            std::deque<std::function<void()>> batch;
            {
                const std::lock_guard lock(mutex);
                batch.swap(commands);
            }
            for (auto& command : batch)
                command();
            bool stopping = false;
            {
                // Read after the batch: the command that asks the thread to stop is in it.
                const std::lock_guard lock(mutex);
                stopping = stop;
            }
            // Emptied before the stop check, so that events set aside by serverTime are handled
            // and freed even on the last pass.
            while (!deferred.empty()) {
                xcb_generic_event_t* event = deferred.front();
                deferred.pop_front();
                handle(event);
            }
            if (stopping || xcb_connection_has_error(c))
                break;
            xcb_flush(c);
            // Writing may have read events into the connection's queue: take them before sleeping.
            if (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                handle(event);
                continue;
            }
            // With no transfer running the timeout is -1, and the thread sleeps until an X event
            // or a posted byte arrives.
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake[0], POLLIN, 0}};
            ::poll(fds, 2, dropIdleRequestors());
            char drain[64];
            // Draining comes before the next swap of the queue. A command posted after that swap
            // leaves its byte in the pipe, so the next poll returns at once.
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        // From here owns answers false, and a caller still waiting for the manager is answered
        // without sitting out its timeout.
        publish({});
        if (handover)
            handover->set_value(false);
        handover.reset();
    }

    // Takes ownership of the event and frees it at the end. The mask strips the bit that marks
    // events sent by another client: a SelectionNotify sent that way arrives as 159, and 159 &
    // 0x7f is 31, its plain code.
    void handle(xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
        case 0: // an error: a requestor that went away before its transfer ended
            // Passing false leaves the window alone, because changing the event mask of a window
            // that is gone would only bring another error.
            dropTransfersTo(reinterpret_cast<xcb_generic_error_t*>(event)->resource_id, false);
            break;
        case XCB_SELECTION_REQUEST:
            serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            break;
        case XCB_SELECTION_CLEAR:
            // A clear may be handled after the selection was taken again; asking the server who
            // owns it now keeps the new offers from being thrown away.
            if (reinterpret_cast<xcb_selection_clear_event_t*>(event)->selection == atom.clipboard && current &&
                selectionOwner(atom.clipboard) != window) {
                current.reset(); // another owner took it: what we held is no longer offered
                publish({});
            }
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (change->state == XCB_PROPERTY_DELETE)
                sendNextPiece(change->window, change->atom);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            dropTransfersTo(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window, false);
            break;
        case XCB_SELECTION_NOTIFY: {
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            // The manager's reply to startHandover: a property of None means it refused.
            if (notify->selection == atom.manager && handover) {
                handover->set_value(notify->property != XCB_ATOM_NONE);
                handover.reset();
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }

    // Waits for a round trip. A missing reply counts as no owner, so acquire then reports failure
    // and startHandover finds no manager.
    xcb_window_t selectionOwner(xcb_atom_t selection) {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const xcb_window_t owner = reply ? reply->owner : 0;
        std::free(reply);
        return owner;
    }

    // The server's time now, from a change to a property of our window; other events met meanwhile are
    // handled afterwards in their order.
    xcb_timestamp_t serverTime() {
        // Appending zero items leaves the property's content as it is, yet the server still sends
        // a PropertyNotify carrying its time.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atom.stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(c);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->window == window &&
                change->atom == atom.stamp) {
                const xcb_timestamp_t time = change->time;
                std::free(event);
                return time;
            }
            deferred.push_back(event);
        }
        // Reached when the connection broke and no more events can come.
        return XCB_CURRENT_TIME;
    }

    std::shared_ptr<Offers> offersFor(const QList<ClipboardEntry>& entries) {
        auto made = std::make_shared<Offers>();
        made->entries = entries;
        // All names are sent before the first reply is awaited, so many types cost about one round
        // trip instead of one each.
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const ClipboardEntry& e : entries) {
            const QByteArray name = e.mimeType.toLatin1();
            cookies.push_back(xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()));
        }
        QByteArray text;
        bool hasText = false;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[size_t(i)], nullptr);
            // If two entries name the same type the first wins, because find returns a single
            // offer per target.
            if (reply && !made->find(reply->atom))
                made->offers.push_back({reply->atom, reply->atom, entries[i].data});
            std::free(reply);
            if (!hasText && isText(entries[i].mimeType)) {
                hasText = true;
                text = entries[i].data;
            }
        }
        // The names older programs ask text by.
        if (hasText) {
            // An alias is skipped when an entry already offers that target. TEXT is answered with
            // the type UTF8_STRING, which tells the requestor the encoding.
            for (const xcb_atom_t alias : {atom.utf8String, atom.text})
                if (!made->find(alias))
                    made->offers.push_back({alias, atom.utf8String, text});
            // STRING means Latin-1, so the text is re-encoded: an é goes from two UTF-8 bytes to
            // one. Characters outside Latin-1 do not survive.
            if (!made->find(XCB_ATOM_STRING))
                made->offers.push_back({XCB_ATOM_STRING, XCB_ATOM_STRING, QString::fromUtf8(text).toLatin1()});
        }
        return made;
    }

    // The time is fetched first because the selection must be taken with a real timestamp. The
    // server silently ignores a stale one, hence the ownership check, and current and published
    // change only after it succeeds.
    bool acquire(const QList<ClipboardEntry>& entries) {
        std::shared_ptr<Offers> offers = offersFor(entries);
        offers->since = serverTime();
        xcb_set_selection_owner(c, window, atom.clipboard, offers->since);
        if (selectionOwner(atom.clipboard) != window)
            return false;
        current = std::move(offers);
        publish(entries);
        return true;
    }

    // Every request gets a SelectionNotify, and one whose property is None is a refusal. With
    // since at 5000, a request stamped 4990 is refused, while one stamped 5000 or XCB_CURRENT_TIME
    // is converted.
    void serve(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_ATOM_NONE;
        const std::shared_ptr<const Offers> offers = current;
        // A request from before we took the selection is for the owner before us.
        if (offers && request.selection == atom.clipboard &&
            (request.time == XCB_CURRENT_TIME || request.time >= offers->since)) {
            // Programs older than the property field name the target as the property.
            const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
            // MULTIPLE reads its list of pairs from the property, so without a named property
            // there is nothing to convert.
            const bool given =
                request.target == atom.multiple
                    ? request.property != XCB_ATOM_NONE && convertEach(request.requestor, property, *offers)
                    : convert(request.requestor, request.target, property, *offers);
            if (given)
                notify.property = property;
        }
        // Sent after the property was written: the server keeps the order of requests, so the
        // requestor finds the value in place when it is told.
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    }

    // Writes one target's value to the property, or starts a transfer for it; false means that
    // nothing is offered under that target.
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, const Offers& offers) {
        if (target == atom.targets) {
            std::vector<xcb_atom_t> targets{atom.targets, atom.timestamp, atom.multiple};
            for (const Offer& o : offers.offers)
                targets.push_back(o.target);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(targets.size()), targets.data());
            return true;
        }
        if (target == atom.timestamp) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &offers.since);
            return true;
        }
        const Offer* offer = offers.find(target);
        if (!offer)
            return false;
        if (offer->bytes.size() <= qsizetype(pieceBytes)) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, offer->type, 8,
                                uint32_t(offer->bytes.size()), offer->bytes.constData());
            return true;
        }
        // Too large for one piece: the requestor deleting this property asks for the first piece.
        dropTransfer(requestor, property);
        // The requestor's window must be watched before the INCR property appears, or its deletion
        // could go unseen and the transfer would never begin. Structure events report the window
        // being destroyed.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
        // The INCR property holds a 32-bit size, so larger values are capped; the requestor learns
        // the real end from the empty piece.
        const uint32_t size = uint32_t(std::min<qsizetype>(offer->bytes.size(), UINT32_MAX));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom.incr, 32, 1, &size);
        transfers.push_back({requestor, property, offer->type, offer->bytes, 0, clock.elapsed()});
        return true;
    }

    // MULTIPLE: the property holds pairs of target and property; each is converted, and a pair this
    // program cannot give has its property set to None.
    bool convertEach(xcb_window_t requestor, xcb_atom_t property, const Offers& offers) {
        // The length is counted in 4-byte units, so at most 4096 atoms, or 2048 pairs, are read.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
        // A property that does not exist has format 0 and is refused here too.
        if (!reply || reply->format != 32) {
            std::free(reply);
            return false;
        }
        const auto* begin = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        std::vector<xcb_atom_t> pairs(begin, begin + xcb_get_property_value_length(reply) / 4);
        std::free(reply);
        // An odd atom at the end has no partner and is left as it was.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            if (pairs[i] == atom.multiple || pairs[i + 1] == XCB_ATOM_NONE ||
                !convert(requestor, pairs[i], pairs[i + 1], offers))
                pairs[i + 1] = XCB_ATOM_NONE;
        }
        // The list goes back even if every pair failed, since the requestor reads each result from
        // it.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom.atomPair, 32, uint32_t(pairs.size()),
                            pairs.data());
        return true;
    }

    // Called for each deleted property on a watched window; those that belong to no transfer are
    // ignored.
    void sendNextPiece(xcb_window_t requestor, xcb_atom_t property) {
        const auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
            return t.requestor == requestor && t.property == property;
        });
        if (it == transfers.end())
            return;
        const qsizetype left = it->bytes.size() - it->offset;
        // After the last piece an empty one says the value is whole.
        const uint32_t length = uint32_t(std::min<qsizetype>(left, pieceBytes));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, it->type, 8, length,
                            it->bytes.constData() + it->offset);
        it->offset += length;
        it->lastAskedMs = clock.elapsed();
        if (length == 0)
            dropTransfer(requestor, property);
    }

    void dropTransfer(xcb_window_t requestor, xcb_atom_t property) {
        const auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
            return t.requestor == requestor && t.property == property;
        });
        if (it == transfers.end())
            return;
        // Erased first, because stopWatching keeps the event mask while it still finds a transfer
        // to this requestor.
        transfers.erase(it);
        stopWatching(requestor);
    }

    // Ends all transfers to one window; exists says whether the window can still be addressed to
    // reset its event mask.
    void dropTransfersTo(xcb_window_t requestor, bool exists) {
        const auto before = transfers.size();
        std::erase_if(transfers, [requestor](const Transfer& t) { return t.requestor == requestor; });
        if (exists && transfers.size() != before)
            stopWatching(requestor);
    }

    // Events of a requestor's window are wanted only while a transfer to it runs.
    void stopWatching(xcb_window_t requestor) {
        if (std::none_of(transfers.cbegin(), transfers.cend(),
                         [requestor](const Transfer& t) { return t.requestor == requestor; })) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }

    // Drops requestors quiet for too long; the time to the next such check, or -1 when none runs.
    int dropIdleRequestors() {
        const qint64 now = clock.elapsed();
        // Collected first and dropped after the loop, because dropping erases from the vector
        // being walked.
        std::vector<xcb_window_t> quiet;
        qint64 next = -1;
        for (const Transfer& t : transfers) {
            // With a bound of 10000, a piece last asked for at 2000 and a clock at 9000, 3000 ms
            // are left; the smallest such remainder becomes the poll timeout.
            const qint64 left = t.lastAskedMs + idleRequestorMs - now;
            if (left <= 0)
                quiet.push_back(t.requestor);
            else if (next < 0 || left < next)
                next = left;
        }
        for (const xcb_window_t requestor : quiet)
            dropTransfersTo(requestor, true);
        // run has already flushed and is about to sleep, so the mask changes made here need a
        // flush of their own.
        if (!quiet.empty())
            xcb_flush(c);
        return int(next);
    }

    // Answers at once when there is nothing to keep or no manager; otherwise handle answers when
    // the manager's SelectionNotify arrives.
    void startHandover(const std::shared_ptr<std::promise<bool>>& done) {
        if (!current || selectionOwner(atom.manager) == XCB_NONE) {
            done->set_value(false);
            return;
        }
        if (handover)
            handover->set_value(false);
        handover = done;
        std::vector<xcb_atom_t> targets;
        for (const Offer& o : current->offers)
            targets.push_back(o.target);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom.saveList, XCB_ATOM_ATOM, 32,
                            uint32_t(targets.size()), targets.data());
        // The manager now requests the listed targets like any other program, so the loop must
        // keep serving until it replies.
        xcb_convert_selection(c, window, atom.manager, atom.saveTargets, atom.saveList, current->since);
    }
};

ClipboardOwner* ClipboardOwner::shared() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // Built on the first call only; if its connection failed, later calls return nullptr as well.
    static ClipboardOwner owner;
    return owner.connected() ? &owner : nullptr;
}

// open finishes before the thread starts, so the thread sees its fields fully set up without
// locking.
ClipboardOwner::ClipboardOwner() : d_(std::make_unique<State>()) {
    if (d_->open())
        d_->thread = std::thread([state = d_.get()] { state->run(); });
}

// The stop flag is set through a posted command, which also wakes the thread from poll. The join
// must come before the connection and pipe are closed, as the thread uses both.
ClipboardOwner::~ClipboardOwner() {
    if (d_->thread.joinable()) {
        d_->post([state = d_.get()] {
            const std::lock_guard lock(state->mutex);
            state->stop = true;
        });
        d_->thread.join();
    }
    if (d_->c)
        xcb_disconnect(d_->c);
    for (const int fd : d_->wake)
        if (fd >= 0)
            ::close(fd);
}

bool ClipboardOwner::connected() const {
    return d_->thread.joinable();
}

// An empty list is refused because owns takes an empty published list to mean that nothing is
// held.
bool ClipboardOwner::own(const QList<ClipboardEntry>& entries) {
    if (!connected() || entries.isEmpty())
        return false;
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> taken = done->get_future();
    // The command shares the promise, so it can still answer after this call has stopped waiting.
    d_->post([state = d_.get(), entries, done] { done->set_value(state->acquire(entries)); });
    return taken.wait_for(std::chrono::milliseconds(kOwnTimeoutMs)) == std::future_status::ready && taken.get();
}

QList<ClipboardEntry> ClipboardOwner::served() const {
    const std::lock_guard lock(d_->mutex);
    return d_->published;
}

bool ClipboardOwner::handOverToManager(int timeoutMs) {
    if (!connected() || !owns())
        return false;
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> kept = done->get_future();
    // startHandover checks ownership again on its own thread, since the selection may be lost
    // between the check above and this command.
    d_->post([state = d_.get(), done] { state->startHandover(done); });
    return kept.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready && kept.get();
}
