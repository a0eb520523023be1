/*
 * Captures parts of the X root window, or one window, as QImages over an XCB connection. A capture
 * takes Impl's mutex, lets connect() open the display on first use and ends in grab(), which
 * prefers a shared-memory segment from SegmentPool and otherwise goes through grabByCopy(). A
 * still holds its segment until its last copy is gone; returnSegment() then hands it to the pool,
 * where a timer frees it after a spell unused. The pool has its own mutex and shared lifetime,
 * since stills can outlive the grabber and be dropped on other threads.
 */
#include "platform/ScreenGrabber.h"

#include "platform/FreedMemory.h"
#include "platform/PageMapping.h"
#include "platform/XcbDisplay.h"

#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QScreen>
#include <QTimer>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {
// XCB replies are allocated with malloc, so they must go through free rather than delete.
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;
} // namespace

// Shared-memory segments outlive a grab: the QImage of a still points straight into its segment, and
// the segment comes back here when the last copy of the image is gone, ready for the next capture
// with its pages already mapped. At most maxIdle segments wait; more are freed at once, and those
// left idle for FreedMemory::kScreenBufferIdleMs are freed too, so an idle program holds none.
struct SegmentPool : std::enable_shared_from_this<SegmentPool> {
    struct Segment {
        xcb_shm_seg_t seg = 0;
        uint8_t* addr = nullptr;
        size_t size = 0;
        qint64 idleSinceMs = 0;
    };
    static constexpr size_t maxIdle = 4;

    // Guards idle. Where Impl's mutex is held too, that one is taken first.
    std::mutex mutex;
    xcb_connection_t* conn = nullptr; // null once the grabber has closed its connection
    std::vector<Segment> idle;
    // True while a sweep is pending, so that a burst of returned segments starts one timer, not
    // one each.
    std::atomic<bool> sweepScheduled{false};

    static qint64 nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Called with mutex held. The server's side is detached only while the connection is open;
    // after that just this process's mapping is left to undo. The flush sends the detach now
    // instead of with the next request.
    void free(const Segment& s) {
        if (conn) {
            xcb_shm_detach(conn, s.seg);
            xcb_flush(conn);
        }
        shmdt(s.addr);
    }
    // Takes over the segment. It is freed at once when the pool is closed or full; otherwise its
    // idle time starts anew, however often it was used before.
    void giveBack(Segment s) {
        {
            std::lock_guard lock(mutex);
            if (!conn || idle.size() >= maxIdle) {
                free(s);
                return;
            }
            s.idleSinceMs = nowMs();
            idle.push_back(s);
        }
        scheduleSweep();
    }
    // Best fit: the smallest idle segment that holds bytes. With 10 MB and 16 MB idle, a request
    // for 8 MB gets the 10 MB one. The caller owns the result and must give it back or free it; it
    // may be larger than asked for and still holds old pixels.
    std::optional<Segment> take(size_t bytes) {
        std::lock_guard lock(mutex);
        auto best = idle.end();
        for (auto it = idle.begin(); it != idle.end(); ++it)
            if (it->size >= bytes && (best == idle.end() || it->size < best->size))
                best = it;
        if (best == idle.end())
            return std::nullopt;
        const Segment s = *best;
        idle.erase(best);
        return s;
    }
    // Frees the segments idle for at least idleMs; returns how many stay.
    size_t releaseIdle(qint64 idleMs) {
        std::lock_guard lock(mutex);
        const qint64 now = nowMs();
        // An idleMs of 0 frees every idle segment. Those under a living image are not in this list
        // and stay untouched.
        std::erase_if(idle, [&](const Segment& s) {
            if (now - s.idleSinceMs < idleMs)
                return false;
            free(s);
            return true;
        });
        return idle.size();
    }
    size_t idleCount() {
        std::lock_guard lock(mutex);
        return idle.size();
    }
    // A look on the application's thread once the newest idle segment may be due; again while any stays.
    void scheduleSweep() {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || sweepScheduled.exchange(true))
            return;
        // Segments can come back on any thread, but the timer needs one with an event loop, hence
        // the hop to the application's. The weak pointer lets the pool go while a sweep is still
        // pending.
        QMetaObject::invokeMethod(app, [weak = weak_from_this()] {
            QTimer::singleShot(FreedMemory::kScreenBufferIdleMs + 250, QCoreApplication::instance(), [weak] {
                const std::shared_ptr<SegmentPool> pool = weak.lock();
                if (!pool)
                    return;
                // Cleared before the release, so that a segment given back from here on can
                // schedule its own sweep. Cleared afterwards, one that arrived just after the
                // count would wait with no timer.
                pool->sweepScheduled = false;
                // Say a sweep is set at 0 ms and fires 250 ms past the limit: a segment returned
                // at 100 ms is over the limit and goes, one returned at 300 ms is 50 ms short and
                // stays for the next sweep.
                if (pool->releaseIdle(FreedMemory::kScreenBufferIdleMs) > 0)
                    pool->scheduleSweep();
            });
        });
    }
    // Must run before the connection is closed, as free() still sends detach requests over it.
    // With conn null, segments that come back later are unmapped at once instead of being kept.
    void close() {
        std::lock_guard lock(mutex);
        for (const Segment& s : idle)
            free(s);
        idle.clear();
        conn = nullptr;
    }
};

namespace {
// What an image's cleanup needs. The shared pointer keeps the pool alive for stills that outlast
// the grabber.
struct ImageSegment {
    std::shared_ptr<SegmentPool> pool;
    SegmentPool::Segment segment;
};
// QImage's cleanup function: runs when the last copy sharing the pixels is gone, on whichever
// thread drops it.
void returnSegment(void* info) {
    auto* holder = static_cast<ImageSegment*>(info);
    holder->pool->giveBack(holder->segment);
    delete holder;
}
} // namespace

struct ScreenGrabber::Impl {
    QMutex mutex;
    bool triedConnect = false;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = XCB_NONE;
    QRect rootRect;
    bool hasShm = false;
    // Whether the server sends pixels with the low byte first. Shared-memory pixels are used in
    // place with no conversion, so grab() takes that path only when this is true.
    bool lsbFirst = true;
    std::shared_ptr<SegmentPool> pool = std::make_shared<SegmentPool>();

    ~Impl() {
        pool->close();
        if (conn)
            xcb_disconnect(conn);
    }

    // Call with mutex held. The display is tried once; later calls only report whether there is a
    // connection, so a failure is not retried.
    bool connect() {
        if (triedConnect)
            return conn != nullptr;
        triedConnect = true;
        xcb_screen_t* screen = nullptr;
        if (!openXcbDisplay(conn, screen))
            return false;
        const xcb_setup_t* setup = xcb_get_setup(conn);
        root = screen->root;
        rootRect = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_shm_id);
        hasShm = ext && ext->present;
        pool->conn = conn;
        return true;
    }

    // Creates a segment and attaches it both here and in the X server. Each failure undoes the
    // steps before it and gives nullopt, upon which grab() copies the pixels instead.
    std::optional<SegmentPool::Segment> newSegment(size_t bytes) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return std::nullopt;
        void* addr = shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return std::nullopt;
        }
        // A new segment is the first capture's (or a new screen size's): its pages are mapped in one go
        // rather than one fault at a time while the overlay reads the still.
        PageMapping::mapForWriting(addr, bytes);
        // The checked attach waits for the server's answer, so it has succeeded or failed before
        // the id is marked for removal below. The final 0 asks for a writable attach, as the
        // server writes the pixels.
        const xcb_shm_seg_t seg = xcb_generate_id(conn);
        xcb_generic_error_t* error = xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, id, 0));
        // Marked for removal once both sides are attached: the segment vanishes with the last detach,
        // also when the program dies.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(addr);
            return std::nullopt;
        }
        return SegmentPool::Segment{seg, static_cast<uint8_t*>(addr), bytes, 0};
    }

    // Reads a rectangle of a drawable (coordinates relative to it) into a QImage.
    std::optional<QImage> grab(xcb_drawable_t drawable, const QRect& r) {
        if (r.isEmpty())
            return std::nullopt;
        // Four bytes a pixel with no row padding: 1920 x 1080 needs 8,294,400 bytes.
        const size_t bytes = size_t(r.width()) * size_t(r.height()) * 4;
        if (hasShm && lsbFirst) {
            std::optional<SegmentPool::Segment> segment = pool->take(bytes);
            if (!segment)
                segment = newSegment(bytes);
            if (segment) {
                xcb_generic_error_t* error = nullptr;
                Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                    conn,
                    xcb_shm_get_image(conn, drawable, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                                      uint16_t(r.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg, 0),
                    &error));
                std::free(error);
                // A failed request or an unsupported depth ends the grab without trying the
                // copying path. No image owns the segment yet, so it must be returned by hand.
                if (!reply || (reply->depth != 24 && reply->depth != 32)) {
                    pool->giveBack(*segment);
                    return std::nullopt;
                }
                // At depth 24 the fourth byte carries no alpha, so the format has to be one that
                // ignores it.
                const auto format = reply->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
                // From here the holder owns the segment, and the image built on it takes the
                // holder over.
                auto* holder = new ImageSegment{pool, *segment};
                QImage image(segment->addr, r.width(), r.height(), qsizetype(r.width()) * 4, format, returnSegment,
                             holder);
                if (image.isNull()) {
                    returnSegment(holder);
                    return std::nullopt;
                }
                return image;
            }
        }
        return grabByCopy(drawable, r, bytes);
    }

    // Without shared memory (a remote display) the pixels travel in the reply.
    std::optional<QImage> grabByCopy(xcb_drawable_t drawable, const QRect& r, size_t bytes) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(conn,
                                xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(r.x()), int16_t(r.y()),
                                              uint16_t(r.width()), uint16_t(r.height()), ~0u),
                                &error));
        std::free(error);
        // Also keeps the row copies below within the reply: 100 x 100 pixels at 16 bits come as
        // 20,000 bytes, short of the 40,000 expected, and are refused.
        if (!reply || size_t(xcb_get_image_data_length(reply.get())) < bytes)
            return std::nullopt;
        if (reply->depth != 24 && reply->depth != 32)
            return std::nullopt; // 16-bit and paletted screens are not supported
        QImage image(r.size(), reply->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (image.isNull())
            return std::nullopt;
        const uint8_t* pixels = xcb_get_image_data(reply.get());
        const qsizetype rowBytes = qsizetype(r.width()) * 4;
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(image.scanLine(y), pixels + y * rowBytes, rowBytes);
        // QImage's 32-bit formats are in host order. The conversion swaps the bytes on a
        // little-endian machine and changes nothing on a big-endian one.
        if (!lsbFirst) {
            for (int y = 0; y < r.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < r.width(); ++x)
                    line[x] = qFromBigEndian(line[x]);
            }
        }
        return image;
    }

    // The child of the root that holds the window: the window manager's frame, or the window itself.
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window) {
        xcb_window_t current = window;
        // Climbs one parent per round trip. For a client inside a wrapper inside a frame, the
        // third query finds the root as parent and returns the frame. A window destroyed on the
        // way, or 64 levels without reaching the root, gives nullopt.
        for (int depth = 0; depth < 64; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, current), nullptr));
            if (!tree)
                return std::nullopt;
            if (tree->parent == root || tree->parent == XCB_NONE)
                return current;
            current = tree->parent;
        }
        return std::nullopt;
    }

    // The top-level window and its outer rectangle in root coordinates; nullopt unless it is
    // viewable.
    std::optional<std::pair<xcb_window_t, QRect>> frameOf(uint32_t windowId) {
        const auto top = topLevelOf(windowId);
        if (!top)
            return std::nullopt;
        // Both requests go out before either reply is awaited, which costs one round trip instead
        // of two.
        auto attrCookie = xcb_get_window_attributes(conn, *top);
        auto geoCookie = xcb_get_geometry(conn, *top);
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(conn, attrCookie, nullptr));
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(conn, geoCookie, nullptr));
        if (!attrs || !geo || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            return std::nullopt;
        // X gives the position of the border's outer corner but a size without the border: 800 x
        // 600 with a border of 2 becomes 804 x 604 at the same position.
        const int border = geo->border_width;
        const QRect outer(geo->x, geo->y, geo->width + 2 * border, geo->height + 2 * border);
        return std::make_pair(*top, outer);
    }
};

ScreenGrabber& ScreenGrabber::shared() {
    static ScreenGrabber grabber;
    return grabber;
}

ScreenGrabber::ScreenGrabber() : d(std::make_unique<Impl>()) {}
// Defined here because destroying d needs the complete Impl.
ScreenGrabber::~ScreenGrabber() = default;

// Uses Qt alone, without the mutex or the X connection; the list is empty unless a QGuiApplication
// exists.
QList<ScreenDescription> ScreenGrabber::screens() {
    QList<ScreenDescription> result;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return result;
    for (QScreen* screen : QGuiApplication::screens()) {
        const double dpr = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        const QRect logical = screen->geometry();
        // Qt keeps a screen's top-left corner in X pixels and divides only its size by the ratio.
        const QRect native(logical.topLeft(), QSize(qRound(logical.width() * dpr), qRound(logical.height() * dpr)));
        // A screen of 1280 x 720 at (2560, 0) with ratio 1.5 is listed as 1920 x 1080 at (2560,
        // 0).
        result.append({screen->name(), native, dpr});
    }
    return result;
}

// The first call opens the connection as a side effect.
bool ScreenGrabber::isAvailable() {
    QMutexLocker lock(&d->mutex);
    return d->connect();
}

// The image can be smaller than asked for: a rectangle 100 wide starting at x = -10 yields the 90
// columns from x = 0.
std::optional<QImage> ScreenGrabber::grabRootRect(const QRect& nativeRect) {
    QMutexLocker lock(&d->mutex);
    if (!d->connect())
        return std::nullopt;
    const QRect clipped = nativeRect.intersected(d->rootRect);
    if (clipped.isEmpty())
        return std::nullopt;
    return d->grab(d->root, clipped);
}

std::optional<QImage> ScreenGrabber::grabWindow(uint32_t windowId) {
    QMutexLocker lock(&d->mutex);
    if (!d->connect())
        return std::nullopt;
    const auto frame = d->frameOf(windowId);
    // X refuses to read a window rectangle that reaches beyond the screen, so a frame partly
    // outside the root is turned down before asking.
    if (!frame || !d->rootRect.contains(frame->second))
        return std::nullopt;
    return d->grab(frame->first, QRect(QPoint(0, 0), frame->second.size()));
}

// Unlike grabWindow(), this also answers for a frame that lies partly outside the root.
std::optional<QRect> ScreenGrabber::windowFrameRect(uint32_t windowId) {
    QMutexLocker lock(&d->mutex);
    if (!d->connect())
        return std::nullopt;
    const auto frame = d->frameOf(windowId);
    if (!frame)
        return std::nullopt;
    return frame->second;
}

// Sees to it that captures of these rectangles find segments waiting. Sizes are clipped and
// counted just as in grabRootRect() and grab(), so that a later take() fits.
void ScreenGrabber::prepareBuffers(const QList<QRect>& nativeRects) {
    std::vector<SegmentPool::Segment> ready;
    std::vector<SegmentPool::Segment> made;
    {
        QMutexLocker lock(&d->mutex);
        if (!d->connect() || !d->hasShm || !d->lsbFirst)
            return;
        // Taken out while counting, so that two screens of one size each find a segment of their own.
        for (const QRect& rect : nativeRects) {
            const QRect clipped = rect.intersected(d->rootRect);
            if (clipped.isEmpty())
                continue;
            const size_t bytes = size_t(clipped.width()) * size_t(clipped.height()) * 4;
            if (std::optional<SegmentPool::Segment> idle = d->pool->take(bytes))
                ready.push_back(*idle);
            else if (std::optional<SegmentPool::Segment> fresh = d->newSegment(bytes))
                made.push_back(*fresh);
        }
    }
    // Outside the lock: a grab meanwhile (a scrolling capture's frames) does not wait for the pages.
    for (const SegmentPool::Segment& segment : made)
        PageMapping::touchForWriting(segment.addr, segment.size);
    // Reused segments go back first and so have first claim on the pool's free places; whatever
    // exceeds maxIdle is freed by giveBack().
    for (const SegmentPool::Segment& segment : ready)
        d->pool->giveBack(segment);
    for (const SegmentPool::Segment& segment : made)
        d->pool->giveBack(segment);
}

int ScreenGrabber::idleBufferCount() const {
    return int(d->pool->idleCount());
}

// Needs only the pool's own lock, so it does not wait for a grab in progress.
void ScreenGrabber::releaseIdleBuffers(qint64 idleMs) {
    d->pool->releaseIdle(idleMs);
}
