#include "platform/GlobalHotkeys.h"

#include "platform/TraceLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {
// Caps Lock and Num Lock (Mod2 on every common keymap).
constexpr quint16 kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr quint16 kIgnoredMask = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;

xcb_connection_t* connection() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::optional<quint8> keycodeFor(xcb_connection_t* c, quint32 keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return std::nullopt;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    std::optional<quint8> code;
    if (codes && codes[0] != XCB_NO_SYMBOL)
        code = codes[0];
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}
} // namespace

GlobalHotkeys& GlobalHotkeys::shared() {
    static GlobalHotkeys* instance = new GlobalHotkeys;
    return *instance;
}

GlobalHotkeys::GlobalHotkeys() = default;

bool GlobalHotkeys::isAvailable() const {
    return connection() != nullptr;
}

std::optional<int> GlobalHotkeys::registerHotkey(quint32 keysym, quint16 xModifiers, std::function<void()> onPress,
                                                 QString* error) {
    auto fail = [error](const QString& reason) -> std::optional<int> {
        if (error)
            *error = reason;
        debugTrace(QStringLiteral("[Glintframe] hotkeys: grab failed reason=%1").arg(reason));
        return std::nullopt;
    };
    xcb_connection_t* c = connection();
    if (!c)
        return fail(QStringLiteral("Global shortcuts need an X11 session."));
    const auto keycode = keycodeFor(c, keysym);
    if (!keycode)
        return fail(QStringLiteral("This keyboard has no key for that shortcut."));
    const xcb_window_t root = rootWindow(c);
    root_ = root;
    bool refused = false;
    QList<quint16> granted;
    for (quint16 lock : kLockMasks) {
        const quint16 mods = xModifiers | lock;
        xcb_void_cookie_t cookie =
            xcb_grab_key_checked(c, 1, root, mods, *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
            refused = refused || e->error_code == XCB_ACCESS;
            std::free(e);
            continue;
        }
        granted.append(mods);
    }
    if (refused || granted.isEmpty()) {
        for (quint16 mods : granted)
            xcb_ungrab_key(c, *keycode, root, mods);
        xcb_flush(c);
        return fail(refused ? QStringLiteral("Another program already uses this shortcut.")
                            : QStringLiteral("The X server refused the shortcut."));
    }
    xcb_flush(c);
    if (!filterInstalled_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    const int id = nextId_++;
    grabs_.insert(id, Grab{*keycode, xModifiers, std::move(onPress)});
    return id;
}

void GlobalHotkeys::unregisterHotkey(int id) {
    auto it = grabs_.find(id);
    if (it == grabs_.end())
        return;
    if (xcb_connection_t* c = connection()) {
        const xcb_window_t root = rootWindow(c);
        for (quint16 lock : kLockMasks)
            xcb_ungrab_key(c, it->keycode, root, it->modifiers | lock);
        xcb_flush(c);
    }
    grabs_.erase(it);
}

bool GlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const quint8 type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // A grabbed key reaches the root window; the same key typed into one of our own windows (S in a
    // text field, A for the arrow tool) is that window's, press and release alike.
    const bool onRoot = root_ != 0 && key->event == root_;
    const quint16 state = key->state & ~kIgnoredMask & 0xff;
    if (type == XCB_KEY_RELEASE) {
        // The modifiers may already be up when the key is released: match the key alone. A release may
        // also reach the window that took the keyboard meanwhile (the overlay the press opened); it
        // still ends the press, but stays that window's event.
        bool ours = false;
        for (Grab& grab : grabs_) {
            if (grab.keycode != key->detail)
                continue;
            grab.down = false;
            grab.lastReleaseTime = key->time;
            ours = true;
        }
        return ours && onRoot;
    }
    if (!onRoot)
        return false;
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
        Grab& grab = it.value();
        if (grab.keycode != key->detail || grab.modifiers != state)
            continue;
        // The server's auto-repeat sends release/press pairs with one time stamp; only the first press
        // of a hold counts.
        const bool repeat = grab.down || (grab.lastReleaseTime != 0 && key->time == grab.lastReleaseTime);
        grab.down = true;
        if (repeat)
            return true;
        const int id = it.key();
        // Run outside the native event dispatch, so the handler may open windows freely.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                auto found = grabs_.find(id);
                if (found == grabs_.end())
                    return;
                Q_EMIT hotkeyPressed(id);
                if (found->onPress)
                    found->onPress();
            },
            Qt::QueuedConnection);
        return true;
    }
    return false;
}
