/*
 * Asks the X server which windows are on screen, front to back, with their bounds, titles, owners
 * and levels, and finds or activates a single window. Public methods lock one mutex, then call
 * connect(), which opens the shared connection on first use; the Impl helpers rely on both having
 * been done. When a window manager announces itself, its stacking list and frame extents are used;
 * otherwise the window tree is walked from the root. Both ways end in describe(), which sends its
 * requests in a batch before reading replies.
 */
#include "platform/WindowList.h"

#include "platform/XcbDisplay.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace {
// xcb hands out replies allocated with malloc, so they have to be released with free() and not
// delete.
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;
using PropertyReply = Reply<xcb_get_property_reply_t>;

// The values index both atomNames and Impl::atoms, so a new entry goes at the same position in the
// enum and in the name table, before atomCount.
enum Atom {
    netSupportingWmCheck,
    netClientListStacking,
    netWmName,
    utf8String,
    netWmPid,
    netWmWindowType,
    netWmState,
    netWmStateHidden,
    netWmStateAbove,
    netFrameExtents,
    netWmWindowOpacity,
    netActiveWindow,
    wmState,
    typeDesktop,
    typeDock,
    typeToolbar,
    typeMenu,
    typeUtility,
    typeSplash,
    typeDialog,
    typeDropdownMenu,
    typePopupMenu,
    typeTooltip,
    typeNotification,
    typeCombo,
    typeDnd,
    typeNormal,
    atomCount
};

// The size comes from the enum: a forgotten name leaves a null pointer at the end, which strlen()
// in connect() would then read.
constexpr std::array<const char*, atomCount> atomNames = {
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_ACTIVE_WINDOW",
    "WM_STATE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_NORMAL",
};

// Gives an empty name for an unknown pid or a process that has ended. The kernel cuts this name to
// 15 characters and ends it with a newline, which trimmed() removes.
QString processName(qint64 pid) {
    if (pid <= 0)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.read(256)).trimmed();
}
} // namespace

// The helpers do not lock for themselves: the mutex is not recursive and the public methods
// already hold it.
struct WindowList::Impl {
    QMutex mutex;
    bool triedConnect = false;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = XCB_NONE;
    std::array<xcb_atom_t, atomCount> atoms{};

    ~Impl() {
        if (conn)
            xcb_disconnect(conn);
    }

    bool connect() {
        // There is one attempt per object. After a failure later calls answer at once instead of
        // trying the display again.
        if (triedConnect)
            return conn != nullptr;
        triedConnect = true;
        xcb_screen_t* screen = nullptr;
        if (!openXcbDisplay(conn, screen))
            return false;
        root = screen->root;
        std::array<xcb_intern_atom_cookie_t, atomCount> cookies;
        // The requests for all 27 atoms go out before the first reply is read, so they cost about
        // one round trip instead of 27.
        for (int i = 0; i < atomCount; ++i)
            cookies[i] = xcb_intern_atom(conn, 0, uint16_t(std::strlen(atomNames[i])), atomNames[i]);
        for (int i = 0; i < atomCount; ++i) {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn, cookies[i], nullptr));
            // A failed reply leaves the atom as none. Code that searches a state list checks for
            // that first, so that none is not taken for a match.
            atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        return true;
    }

    // The length counts units of four bytes: the default 1024 allows 4096 bytes, and 1 is enough
    // for a single window or number.
    xcb_get_property_cookie_t ask(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t longLength = 1024) {
        return xcb_get_property(conn, 0, w, property, type, 0, longLength);
    }
    PropertyReply answer(xcb_get_property_cookie_t cookie) {
        return PropertyReply(xcb_get_property_reply(conn, cookie, nullptr));
    }

    // A missing property arrives with format 0 and gives an empty list, as does a failed request.
    // The value length is in bytes, so 12 bytes make three numbers. They are copied, so the result
    // outlives the reply.
    static std::vector<uint32_t> cardinals(const PropertyReply& r) {
        if (!r || r->format != 32)
            return {};
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
    }
    static QByteArray bytes(const PropertyReply& r) {
        if (!r || r->format != 8)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
    }

    std::optional<xcb_window_t> windowProperty(xcb_window_t w, xcb_atom_t property) {
        const auto values = cardinals(answer(ask(w, property, XCB_ATOM_WINDOW, 1)));
        if (values.empty() || values[0] == XCB_NONE)
            return std::nullopt;
        return values[0];
    }

    // Asked afresh on each call, because a window manager can start, stop or be replaced while the
    // connection stays open.
    bool wmRunning() {
        const auto check = windowProperty(root, atoms[netSupportingWmCheck]);
        if (!check)
            return false;
        // A stale property names a window that is gone, or one that no longer points at itself.
        const auto self = windowProperty(*check, atoms[netSupportingWmCheck]);
        return self && *self == *check;
    }

    // An unknown type followed by a dialog type gives modalPanel. A splash or normal type ends the
    // search and leaves the choice to the states.
    int levelFor(const std::vector<uint32_t>& types, const std::vector<uint32_t>& states, bool overrideRedirect) {
        auto has = [](const std::vector<uint32_t>& list, xcb_atom_t a) {
            return a != XCB_ATOM_NONE && std::find(list.begin(), list.end(), a) != list.end();
        };
        // The first type the window lists that we know decides; unknown ones are skipped as EWMH asks.
        for (uint32_t type : types) {
            if (type == atoms[typeDesktop])
                return WindowLevel::desktop;
            if (type == atoms[typeDock])
                return WindowLevel::dock;
            if (type == atoms[typeToolbar] || type == atoms[typeMenu])
                return WindowLevel::tornOffMenu;
            if (type == atoms[typeUtility])
                return WindowLevel::utility;
            if (type == atoms[typeDialog])
                return WindowLevel::modalPanel;
            if (type == atoms[typeDropdownMenu] || type == atoms[typePopupMenu] || type == atoms[typeCombo] ||
                type == atoms[typeDnd])
                return WindowLevel::popUpMenu;
            if (type == atoms[typeTooltip])
                return WindowLevel::help;
            if (type == atoms[typeNotification])
                return WindowLevel::status;
            if (type == atoms[typeSplash] || type == atoms[typeNormal])
                break;
        }
        // Menus and tooltips of older programs often bypass the window manager and declare no
        // type. One unknown type in the list is enough to make this test fail.
        if (types.empty() && overrideRedirect)
            return WindowLevel::popUpMenu;
        return has(states, atoms[netWmStateAbove]) ? WindowLevel::floating : WindowLevel::normal;
    }

    // Everything about a set of windows in one round trip: all requests go out before any reply is read.
    QList<WindowListEntry> describe(const std::vector<xcb_window_t>& windows, bool useFrameExtents) {
        // The fields are filled by position below, and the eight property cookies share one type,
        // so the compiler would not notice two of them swapped.
        struct Cookies {
            xcb_get_window_attributes_cookie_t attrs;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t origin;
            xcb_get_property_cookie_t netName, name, wmClass, pid, type, state, extents, opacity;
        };
        std::vector<Cookies> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t w : windows) {
            // Geometry is relative to the parent window, which may be a frame; translating the
            // window's own 0,0 into root coordinates gives its place on the screen. With eleven
            // requests per window, 40 windows send 440 requests but wait for roughly one round
            // trip.
            cookies.push_back({xcb_get_window_attributes(conn, w), xcb_get_geometry(conn, w),
                               xcb_translate_coordinates(conn, w, root, 0, 0),
                               ask(w, atoms[netWmName], atoms[utf8String]), ask(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY),
                               ask(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING), ask(w, atoms[netWmPid], XCB_ATOM_CARDINAL, 1),
                               ask(w, atoms[netWmWindowType], XCB_ATOM_ATOM, 32), ask(w, atoms[netWmState], XCB_ATOM_ATOM, 64),
                               ask(w, atoms[netFrameExtents], XCB_ATOM_CARDINAL, 4),
                               ask(w, atoms[netWmWindowOpacity], XCB_ATOM_CARDINAL, 1)});
        }
        QList<WindowListEntry> result;
        for (size_t i = 0; i < windows.size(); ++i) {
            const Cookies& c = cookies[i];
            Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(conn, c.attrs, nullptr));
            Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(conn, c.geometry, nullptr));
            Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(conn, c.origin, nullptr));
            // Every reply is collected before any window is skipped, since xcb would keep
            // uncollected ones in memory.
            PropertyReply netName = answer(c.netName), name = answer(c.name), wmClass = answer(c.wmClass),
                          pid = answer(c.pid), type = answer(c.type), state = answer(c.state),
                          extents = answer(c.extents), opacity = answer(c.opacity);
            // A window can vanish between the listing and this request; its replies are then null
            // and it is left out, like one that is not viewable.
            if (!attrs || !geo || !origin || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const auto states = cardinals(state);
            if (atoms[netWmStateHidden] != XCB_ATOM_NONE &&
                std::find(states.begin(), states.end(), atoms[netWmStateHidden]) != states.end())
                continue; // minimised

            WindowListEntry e;
            e.windowId = windows[i];
            QRect bounds(origin->dst_x, origin->dst_y, geo->width, geo->height);
            const auto frame = cardinals(extents);
            // The extents come as left, right, top, bottom. A client at 100,130 of 800x600 with
            // extents 2, 2, 28, 2 becomes 98,102 of 804x630.
            if (useFrameExtents && frame.size() == 4)
                bounds.adjust(-int(frame[0]), -int(frame[2]), int(frame[1]), int(frame[3]));
            else if (!useFrameExtents)
                bounds.adjust(0, 0, 2 * geo->border_width, 2 * geo->border_width);
            e.bounds = bounds;
            const QByteArray title = bytes(netName);
            // The UTF-8 title is preferred; the older property is read in the local encoding when
            // the first is missing or empty.
            e.windowName = title.isEmpty() ? QString::fromLocal8Bit(bytes(name)) : QString::fromUtf8(title);
            if (const auto pids = cardinals(pid); !pids.empty())
                e.pid = pids[0];
            // The property holds two texts, each ended by a zero byte: instance, then class.
            // "xterm\0XTerm\0" splits into three parts, and part 1 is "XTerm". Without a class the
            // process name stands in, which is why the pid has to be set first.
            const QList<QByteArray> classParts = bytes(wmClass).split('\0');
            e.ownerName = classParts.size() >= 2 && !classParts[1].isEmpty() ? QString::fromLocal8Bit(classParts[1])
                                                                             : processName(e.pid);
            // The full 32-bit range maps to 0 through 1, so 0xffffffff is opaque and 0x7fffffff
            // about half. Without the property the entry keeps its default.
            if (const auto op = cardinals(opacity); !op.empty())
                e.alpha = double(op[0]) / double(0xffffffffu);
            e.level = levelFor(cardinals(type), states, attrs->override_redirect);
            result.append(e);
        }
        return result;
    }

    bool hasWmState(xcb_window_t w) {
        PropertyReply r = answer(ask(w, atoms[wmState], XCB_ATOM_ANY, 2));
        // The reply itself arrives even when the property is missing; its type is then none.
        return r && r->type != XCB_ATOM_NONE;
    }

    // The client inside a top-level window: the first descendant (breadth first) that has WM_STATE.
    std::optional<xcb_window_t> clientIn(xcb_window_t top) {
        std::vector<xcb_window_t> queue{top};
        // Goes by index because the vector grows inside the loop, which would invalidate
        // iterators. Children join the end, so a whole level is looked at before the next. The
        // limit of 256 windows bounds the waiting, as each costs up to two round trips.
        for (size_t i = 0; i < queue.size() && i < 256; ++i) {
            if (hasWmState(queue[i]))
                return queue[i];
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, queue[i]), nullptr));
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            queue.insert(queue.end(), children, children + xcb_query_tree_children_length(tree.get()));
        }
        return std::nullopt;
    }

    QList<WindowListEntry> fromQueryTree() {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr));
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        std::vector<xcb_window_t> tops(children, children + xcb_query_tree_children_length(tree.get()));
        std::reverse(tops.begin(), tops.end()); // the tree lists bottom to top
        QList<WindowListEntry> result;
        for (xcb_window_t top : tops) {
            Reply<xcb_get_window_attributes_reply_t> attrs(
                xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, top), nullptr));
            // Input-only windows have nothing to show, so they are left out along with those not
            // viewable.
            if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                continue;
            // With no window manager nobody sets WM_STATE; the top-level window is then the client.
            const xcb_window_t client = clientIn(top).value_or(top);
            // Title, owner and level come from the client, because a frame around it usually
            // carries none of them.
            QList<WindowListEntry> described = describe({client}, false);
            if (described.isEmpty())
                continue;
            WindowListEntry e = described.first();
            if (client != top) {
                // The outer window gives the bounds, so that they include any frame drawn around
                // the client.
                const QList<WindowListEntry> frame = describe({top}, false);
                if (!frame.isEmpty())
                    e.bounds = frame.first().bounds;
            }
            result.append(e);
        }
        return result;
    }
};

WindowList& WindowList::shared() {
    static WindowList list;
    return list;
}

// Defined here, like the destructor, because the unique_ptr needs the complete Impl to delete it.
WindowList::WindowList() : d(std::make_unique<Impl>()) {}
WindowList::~WindowList() = default;

// No value means there is no display to ask; an empty list means the display answered but no
// window qualified.
std::optional<QList<WindowListEntry>> WindowList::onScreenWindows() {
    QMutexLocker lock(&d->mutex);
    if (!d->connect())
        return std::nullopt;
    if (!d->wmRunning())
        return d->fromQueryTree();
    // Leaves room for 16384 windows, since each id takes one four-byte unit.
    const auto stacking =
        Impl::cardinals(d->answer(d->ask(d->root, d->atoms[netClientListStacking], XCB_ATOM_WINDOW, 16384)));
    std::vector<xcb_window_t> frontToBack(stacking.rbegin(), stacking.rend()); // EWMH lists bottom to top
    return d->describe(frontToBack, true);
}

bool WindowList::hasWindowManager() {
    QMutexLocker lock(&d->mutex);
    // A failed connection also answers false, so false alone does not prove that a display exists.
    return d->connect() && d->wmRunning();
}

std::optional<QMargins> WindowList::frameExtents(uint32_t windowId) {
    QMutexLocker lock(&d->mutex);
    if (!d->connect())
        return std::nullopt;
    // QMargins takes left, top, right, bottom, so the middle values change places below: 2, 2, 28,
    // 2 becomes QMargins(2, 28, 2, 2). A window without the property gives no value rather than
    // zero margins.
    const auto values = Impl::cardinals(d->answer(d->ask(windowId, d->atoms[netFrameExtents], XCB_ATOM_CARDINAL, 4)));
    if (values.size() != 4)
        return std::nullopt;
    // Announced as left, right, top, bottom.
    return QMargins(int(values[0]), int(values[2]), int(values[1]), int(values[3]));
}

std::optional<ActiveWindow> WindowList::activeWindow() {
    QMutexLocker lock(&d->mutex);
    if (!d->connect())
        return std::nullopt;
    const auto window = d->windowProperty(d->root, d->atoms[netActiveWindow]);
    if (!window)
        return std::nullopt;
    ActiveWindow active;
    active.windowId = *window;
    // describe() drops a window that is hidden or already gone. The id is still returned then,
    // with the pid and owner name at their defaults.
    const auto described = d->describe({*window}, true);
    if (!described.isEmpty()) {
        active.pid = described.first().pid;
        active.ownerName = described.first().ownerName;
    }
    return active;
}

// True means that the request was sent, not that the window is now active: a window manager may
// decline it.
bool WindowList::activateWindow(uint32_t windowId) {
    QMutexLocker lock(&d->mutex);
    if (!d->connect() || windowId == 0)
        return false;
    // A round trip to find out whether the window exists, since the requests below bring back no
    // reply that would tell.
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, windowId), nullptr));
    if (!attrs)
        return false;
    // With nobody to ask, the window is raised and given the keyboard focus directly. Should it go
    // away later, the focus falls back to whatever window is under the pointer.
    if (!d->wmRunning()) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(d->conn, windowId, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(d->conn, XCB_INPUT_FOCUS_POINTER_ROOT, windowId, XCB_CURRENT_TIME);
        xcb_flush(d->conn);
        return true;
    }
    // Zero-filled so that the unused data fields do not carry stray memory to the server.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // Names the window to activate, while the event itself is sent to the root window.
    event.window = windowId;
    event.type = d->atoms[netActiveWindow];
    event.data.data32[0] = 2; // the request comes from a pager-like tool acting for the user
    event.data.data32[1] = XCB_CURRENT_TIME;
    // This pair of masks brings the event to the window manager, which selects for them on the
    // root window.
    xcb_send_event(d->conn, 0, d->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so without the flush the event could sit in the output buffer
    // until some later call.
    xcb_flush(d->conn);
    return true;
}
