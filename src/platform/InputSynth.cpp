/*
 * Reads and fakes keyboard and pointer input on X11 over the connection Qt already holds. Every
 * function that needs the server fetches that connection first and returns an empty or false
 * result when Qt isn't running on xcb. Faked events are only queued until xcb_flush, so each
 * sending function flushes once after its last event. The keycodes from heldModifierKeys can be
 * passed directly to releaseKeys.
 */
#include "platform/InputSynth.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {
// When set, replaces the answer of isTrusted in either direction; when empty, the X server
// decides.
std::optional<bool> g_override;

// The connection stays Qt's property: callers use it but must not close it.
xcb_connection_t* qtConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// X keysyms of the keys a paste involves.
constexpr xcb_keysym_t keysymControlL = 0xffe3;
constexpr xcb_keysym_t keysymV = 0x0076;
// Control is not in this list, so heldModifierKeys doesn't report it when it is down.
constexpr xcb_keysym_t heldModifierKeysyms[] = {0xffe1, 0xffe2, 0xffe9, 0xffea, 0xffeb, 0xffec, 0xffe7, 0xffe8};

// One keysym can sit on several keys, so all its keycodes are returned; the list is empty when the
// current layout lacks it. The code array ends with XCB_NO_SYMBOL and is released with free, while
// the symbol table has its own release function.
QList<xcb_keycode_t> keycodesFor(xcb_connection_t* c, xcb_keysym_t keysym) {
    QList<xcb_keycode_t> result;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return result;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
        for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
            result << *code;
        free(codes);
    }
    xcb_key_symbols_free(symbols);
    return result;
}

void fakeKey(xcb_connection_t* c, uint8_t type, xcb_keycode_t code) {
    xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : XCB_NONE;
}

bool queryXTest() {
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return false;
    // This reply belongs to xcb's cache and must not be freed, unlike the replies to the queries
    // below.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection, &xcb_test_id);
    return ext && ext->present;
}
} // namespace

namespace InputSynth {
bool isTrusted() {
    if (g_override)
        return *g_override;
    // Asked once and kept for the life of the process, so the first call without an override must
    // come after the Qt application exists.
    static const bool present = queryXTest();
    return present;
}

void setTrustOverrideForTesting(std::optional<bool> trusted) {
    g_override = trusted;
}

QList<quint32> heldModifierKeys() {
    QList<quint32> held;
    xcb_connection_t* c = qtConnection();
    if (!c)
        return held;
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!keymap)
        return held;
    for (xcb_keysym_t keysym : heldModifierKeysyms)
        for (xcb_keycode_t code : keycodesFor(c, keysym))
            if (keymap->keys[code / 8] & (1 << (code % 8)) && !held.contains(code))
                held << code;
    free(keymap);
    return held;
}

void releaseKeys(const QList<quint32>& keyCodes) {
    xcb_connection_t* c = qtConnection();
    if (!c || !isTrusted())
        return;
    for (quint32 code : keyCodes)
        fakeKey(c, XCB_KEY_RELEASE, xcb_keycode_t(code));
    xcb_flush(c);
}

bool postPasteKeystroke() {
    xcb_connection_t* c = qtConnection();
    if (!c || !isTrusted())
        return false;
    // Both lookups finish before anything is pressed, so a layout lacking either key can't leave
    // Control held down.
    const QList<xcb_keycode_t> control = keycodesFor(c, keysymControlL);
    const QList<xcb_keycode_t> v = keycodesFor(c, keysymV);
    if (control.isEmpty() || v.isEmpty())
        return false;
    fakeKey(c, XCB_KEY_PRESS, control.first());
    fakeKey(c, XCB_KEY_PRESS, v.first());
    fakeKey(c, XCB_KEY_RELEASE, v.first());
    fakeKey(c, XCB_KEY_RELEASE, control.first());
    xcb_flush(c);
    // True means the events were sent, not that any window pasted something.
    return true;
}

std::optional<QPoint> pointerPosition() {
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return std::nullopt;
    const xcb_window_t root = rootWindow(connection);
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint position(reply->root_x, reply->root_y);
    free(reply);
    return position;
}

bool warpPointer(const QPoint& rootPixel) {
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return false;
    // With no source window the move is unconditional, and with the root as destination the
    // coordinates are absolute. The protocol carries them as 16-bit values.
    xcb_warp_pointer(connection, XCB_NONE, rootWindow(connection), 0, 0, 0, 0, int16_t(rootPixel.x()),
                     int16_t(rootPixel.y()));
    xcb_flush(connection);
    return true;
}

bool postWheelClicks(int clicks, bool towardsEnd) {
    xcb_connection_t* connection = qtConnection();
    // Asks about the extension directly, so the override for tests has no effect on wheel clicks.
    if (!connection || !queryXTest())
        return false;
    // X11 has no wheel event of its own here: a notch is a press and release of button 4 (up) or 5
    // (down). Three clicks therefore send six events, and a count of zero or less sends none but
    // still returns true.
    const uint8_t button = towardsEnd ? 5 : 4;
    const xcb_window_t root = rootWindow(connection);
    for (int i = 0; i < clicks; ++i) {
        xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    xcb_flush(connection);
    return true;
}
} // namespace InputSynth
