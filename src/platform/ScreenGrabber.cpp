#include "platform/ScreenGrabber.h"

#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QScreen>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;
} // namespace

struct ScreenGrabber::Impl {
    QMutex mutex;
    bool triedConnect = false;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = XCB_NONE;
    QRect rootRect;
    bool hasShm = false;
    bool lsbFirst = true;

    // The one shared-memory segment, grown to the largest grab asked for.
    xcb_shm_seg_t seg = 0;
    int shmId = -1;
    uint8_t* shmAddr = nullptr;
    size_t shmSize = 0;

    ~Impl() {
        releaseSegment();
        if (conn)
            xcb_disconnect(conn);
    }

    bool connect() {
        if (triedConnect)
            return conn != nullptr;
        triedConnect = true;
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return false;
        }
        conn = c;
        root = it.data->root;
        rootRect = QRect(0, 0, it.data->width_in_pixels, it.data->height_in_pixels);
        lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_shm_id);
        hasShm = ext && ext->present;
        return true;
    }

    void releaseSegment() {
        if (!shmAddr)
            return;
        if (conn)
            xcb_shm_detach(conn, seg);
        shmdt(shmAddr);
        shmAddr = nullptr;
        shmSize = 0;
        shmId = -1;
    }

    bool ensureSegment(size_t bytes) {
        if (shmAddr && shmSize >= bytes)
            return true;
        releaseSegment();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* addr = shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        seg = xcb_generate_id(conn);
        xcb_generic_error_t* error = xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, id, 0));
        // Marked for removal once both sides are attached: the segment vanishes with the last detach,
        // also when the program dies.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(addr);
            return false;
        }
        shmId = id;
        shmAddr = static_cast<uint8_t*>(addr);
        shmSize = bytes;
        return true;
    }

    // Reads a rectangle of a drawable (coordinates relative to it) into a QImage.
    std::optional<QImage> grab(xcb_drawable_t drawable, const QRect& r) {
        if (r.isEmpty())
            return std::nullopt;
        const size_t bytes = size_t(r.width()) * size_t(r.height()) * 4;
        uint8_t depth = 0;
        const uint8_t* pixels = nullptr;
        Reply<xcb_get_image_reply_t> plainReply;
        if (hasShm && ensureSegment(bytes)) {
            xcb_generic_error_t* error = nullptr;
            Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                conn,
                xcb_shm_get_image(conn, drawable, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                                  uint16_t(r.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                &error));
            std::free(error);
            if (!reply)
                return std::nullopt;
            depth = reply->depth;
            pixels = shmAddr;
        } else {
            // Without shared memory (a remote display) the pixels travel in the reply.
            xcb_generic_error_t* error = nullptr;
            plainReply.reset(xcb_get_image_reply(conn,
                                                 xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                                                               int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                                                               uint16_t(r.height()), ~0u),
                                                 &error));
            std::free(error);
            if (!plainReply || size_t(xcb_get_image_data_length(plainReply.get())) < bytes)
                return std::nullopt;
            depth = plainReply->depth;
            pixels = xcb_get_image_data(plainReply.get());
        }
        if (depth != 24 && depth != 32)
            return std::nullopt; // 16-bit and paletted screens are not supported
        QImage image(r.size(), depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (image.isNull())
            return std::nullopt;
        const qsizetype rowBytes = qsizetype(r.width()) * 4;
        if (image.bytesPerLine() == rowBytes) {
            std::memcpy(image.bits(), pixels, bytes);
        } else {
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(image.scanLine(y), pixels + y * rowBytes, rowBytes);
        }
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

    std::optional<std::pair<xcb_window_t, QRect>> frameOf(uint32_t windowId) {
        const auto top = topLevelOf(windowId);
        if (!top)
            return std::nullopt;
        auto attrCookie = xcb_get_window_attributes(conn, *top);
        auto geoCookie = xcb_get_geometry(conn, *top);
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(conn, attrCookie, nullptr));
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(conn, geoCookie, nullptr));
        if (!attrs || !geo || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            return std::nullopt;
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
ScreenGrabber::~ScreenGrabber() = default;

QList<ScreenDescription> ScreenGrabber::screens() {
    QList<ScreenDescription> result;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return result;
    for (QScreen* screen : QGuiApplication::screens()) {
        const double dpr = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        const QRect logical = screen->geometry();
        // Qt keeps a screen's top-left corner in X pixels and divides only its size by the ratio.
        const QRect native(logical.topLeft(), QSize(qRound(logical.width() * dpr), qRound(logical.height() * dpr)));
        result.append({screen->name(), native, dpr});
    }
    return result;
}

bool ScreenGrabber::isAvailable() {
    QMutexLocker lock(&d->mutex);
    return d->connect();
}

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
    if (!frame || !d->rootRect.contains(frame->second))
        return std::nullopt;
    return d->grab(frame->first, QRect(QPoint(0, 0), frame->second.size()));
}

std::optional<QRect> ScreenGrabber::windowFrameRect(uint32_t windowId) {
    QMutexLocker lock(&d->mutex);
    if (!d->connect())
        return std::nullopt;
    const auto frame = d->frameOf(windowId);
    if (!frame)
        return std::nullopt;
    return frame->second;
}
