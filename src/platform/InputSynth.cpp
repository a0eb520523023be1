#include "platform/InputSynth.h"

#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {
std::optional<bool> g_override;

xcb_connection_t* qtConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// X keysyms of the keys a paste involves.
constexpr xcb_keysym_t keysymControlL = 0xffe3;
constexpr xcb_keysym_t keysymV = 0x0076;
constexpr xcb_keysym_t heldModifierKeysyms[] = {0xffe1, 0xffe2, 0xffe9, 0xffea, 0xffeb, 0xffec, 0xffe7, 0xffe8};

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

bool queryXTest() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = native ? native->connection() : nullptr;
    if (!connection)
        return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection, &xcb_test_id);
    return ext && ext->present;
}
} // namespace

namespace InputSynth {
bool isTrusted() {
    if (g_override)
        return *g_override;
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
    const QList<xcb_keycode_t> control = keycodesFor(c, keysymControlL);
    const QList<xcb_keycode_t> v = keycodesFor(c, keysymV);
    if (control.isEmpty() || v.isEmpty())
        return false;
    fakeKey(c, XCB_KEY_PRESS, control.first());
    fakeKey(c, XCB_KEY_PRESS, v.first());
    fakeKey(c, XCB_KEY_RELEASE, v.first());
    fakeKey(c, XCB_KEY_RELEASE, control.first());
    xcb_flush(c);
    return true;
}
} // namespace InputSynth
