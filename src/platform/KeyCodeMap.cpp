/*
 * Translates a shortcut's stored key code and modifier bits into X, Qt and readable form, and Qt
 * key events back into stored form. One constant table ties the three key numberings to a label,
 * and both directions scan it, so a key added as a row is known to all the conversions at once.
 * Modifier bits are mapped apart from the table, one at a time; qtModifiers and carbonModifiers
 * mirror each other and must change together. Unknown keys come back as an empty optional because
 * code 0 is a real key, A.
 */
#include "platform/KeyCodeMap.h"

#include <QStringList>

namespace {
struct KeyRow {
    // Not the row's index: codes 10 and 52 have no row, so the eleventh row already holds 11.
    int carbon;
    // The unshifted symbol, so letters are lower case: A is 0x61 here while Qt::Key_A is 0x41.
    quint32 keysym;
    int qt;
    const char* label;
};

// The ANSI layout's virtual key codes with the X keysym and Qt key of the same key.
constexpr KeyRow kKeys[] = {
    {0, 0x61, Qt::Key_A, "A"},
    {1, 0x73, Qt::Key_S, "S"},
    {2, 0x64, Qt::Key_D, "D"},
    {3, 0x66, Qt::Key_F, "F"},
    {4, 0x68, Qt::Key_H, "H"},
    {5, 0x67, Qt::Key_G, "G"},
    {6, 0x7a, Qt::Key_Z, "Z"},
    {7, 0x78, Qt::Key_X, "X"},
    {8, 0x63, Qt::Key_C, "C"},
    {9, 0x76, Qt::Key_V, "V"},
    {11, 0x62, Qt::Key_B, "B"},
    {12, 0x71, Qt::Key_Q, "Q"},
    {13, 0x77, Qt::Key_W, "W"},
    {14, 0x65, Qt::Key_E, "E"},
    {15, 0x72, Qt::Key_R, "R"},
    {16, 0x79, Qt::Key_Y, "Y"},
    {17, 0x74, Qt::Key_T, "T"},
    {18, 0x31, Qt::Key_1, "1"},
    {19, 0x32, Qt::Key_2, "2"},
    {20, 0x33, Qt::Key_3, "3"},
    {21, 0x34, Qt::Key_4, "4"},
    {22, 0x36, Qt::Key_6, "6"},
    {23, 0x35, Qt::Key_5, "5"},
    {24, 0x3d, Qt::Key_Equal, "="},
    {25, 0x39, Qt::Key_9, "9"},
    {26, 0x37, Qt::Key_7, "7"},
    {27, 0x2d, Qt::Key_Minus, "-"},
    {28, 0x38, Qt::Key_8, "8"},
    {29, 0x30, Qt::Key_0, "0"},
    {30, 0x5d, Qt::Key_BracketRight, "]"},
    {31, 0x6f, Qt::Key_O, "O"},
    {32, 0x75, Qt::Key_U, "U"},
    {33, 0x5b, Qt::Key_BracketLeft, "["},
    {34, 0x69, Qt::Key_I, "I"},
    {35, 0x70, Qt::Key_P, "P"},
    {36, 0xff0d, Qt::Key_Return, "Return"},
    {37, 0x6c, Qt::Key_L, "L"},
    {38, 0x6a, Qt::Key_J, "J"},
    {39, 0x27, Qt::Key_Apostrophe, "'"},
    {40, 0x6b, Qt::Key_K, "K"},
    {41, 0x3b, Qt::Key_Semicolon, ";"},
    {42, 0x5c, Qt::Key_Backslash, "\\"},
    {43, 0x2c, Qt::Key_Comma, ","},
    {44, 0x2f, Qt::Key_Slash, "/"},
    {45, 0x6e, Qt::Key_N, "N"},
    {46, 0x6d, Qt::Key_M, "M"},
    {47, 0x2e, Qt::Key_Period, "."},
    {48, 0xff09, Qt::Key_Tab, "Tab"},
    {49, 0x20, Qt::Key_Space, "Space"},
    {50, 0x60, Qt::Key_QuoteLeft, "`"},
    {51, 0xff08, Qt::Key_Backspace, "Backspace"},
    {53, 0xff1b, Qt::Key_Escape, "Esc"},
    {96, 0xffc2, Qt::Key_F5, "F5"},
    {97, 0xffc3, Qt::Key_F6, "F6"},
    {98, 0xffc4, Qt::Key_F7, "F7"},
    {99, 0xffc0, Qt::Key_F3, "F3"},
    {100, 0xffc5, Qt::Key_F8, "F8"},
    {101, 0xffc6, Qt::Key_F9, "F9"},
    {103, 0xffc8, Qt::Key_F11, "F11"},
    {105, 0xffca, Qt::Key_F13, "F13"},
    {107, 0xffcb, Qt::Key_F14, "F14"},
    {109, 0xffc7, Qt::Key_F10, "F10"},
    {111, 0xffc9, Qt::Key_F12, "F12"},
    {113, 0xffcc, Qt::Key_F15, "F15"},
    {115, 0xff50, Qt::Key_Home, "Home"},
    {116, 0xff55, Qt::Key_PageUp, "PgUp"},
    {117, 0xffff, Qt::Key_Delete, "Del"},
    {118, 0xffc1, Qt::Key_F4, "F4"},
    {119, 0xff57, Qt::Key_End, "End"},
    {120, 0xffbf, Qt::Key_F2, "F2"},
    {121, 0xff56, Qt::Key_PageDown, "PgDown"},
    {122, 0xffbe, Qt::Key_F1, "F1"},
    {123, 0xff51, Qt::Key_Left, "Left"},
    {124, 0xff53, Qt::Key_Right, "Right"},
    {125, 0xff54, Qt::Key_Down, "Down"},
    {126, 0xff52, Qt::Key_Up, "Up"},
};

// The pointer refers to the constant table, so it stays valid for the whole run; null means the
// code has no row, as for 10.
const KeyRow* byCarbon(int code) {
    for (const KeyRow& row : kKeys)
        if (row.carbon == code)
            return &row;
    return nullptr;
}
} // namespace

namespace KeyCodeMap {
std::optional<quint32> keysym(int carbonKeyCode) {
    const KeyRow* row = byCarbon(carbonKeyCode);
    return row ? std::optional<quint32>(row->keysym) : std::nullopt;
}

std::optional<int> qtKey(int carbonKeyCode) {
    const KeyRow* row = byCarbon(carbonKeyCode);
    return row ? std::optional<int>(row->qt) : std::nullopt;
}

std::optional<int> carbonKeyCode(int qtKey) {
    // The keypad's Enter has no row of its own and is stored as Return, code 36, so converting
    // back with qtKey gives Key_Return.
    if (qtKey == Qt::Key_Enter)
        qtKey = Qt::Key_Return;
    for (const KeyRow& row : kKeys)
        if (row.qt == qtKey)
            return row.carbon;
    return std::nullopt;
}

// Each bit is tested on its own and unknown bits are ignored: 768, which is 256 + 512, gives 4 | 1
// = 5.
quint16 xModifiers(int carbon) {
    quint16 mask = 0;
    if (carbon & shiftBit)
        mask |= 1; // ShiftMask
    if (carbon & commandBit)
        mask |= 4; // ControlMask
    if (carbon & optionBit)
        mask |= 8; // Mod1Mask (Alt)
    if (carbon & controlBit)
        mask |= 64; // Mod4Mask (Super)
    return mask;
}

Qt::KeyboardModifiers qtModifiers(int carbon) {
    Qt::KeyboardModifiers mods;
    if (carbon & shiftBit)
        mods |= Qt::ShiftModifier;
    if (carbon & commandBit)
        mods |= Qt::ControlModifier;
    if (carbon & optionBit)
        mods |= Qt::AltModifier;
    if (carbon & controlBit)
        mods |= Qt::MetaModifier;
    return mods;
}

// Inverse of qtModifiers for these four modifiers; others, such as KeypadModifier, are dropped and
// so never reach a stored shortcut. Ctrl with Alt gives 256 + 2048 = 2304.
int carbonModifiers(Qt::KeyboardModifiers modifiers) {
    int carbon = 0;
    if (modifiers & Qt::ShiftModifier)
        carbon |= shiftBit;
    if (modifiers & Qt::ControlModifier)
        carbon |= commandBit;
    if (modifiers & Qt::AltModifier)
        carbon |= optionBit;
    if (modifiers & Qt::MetaModifier)
        carbon |= controlBit;
    return carbon;
}

QKeySequence keySequence(const KeyboardShortcut& shortcut) {
    const auto key = qtKey(shortcut.carbonKeyCode);
    // An unknown key yields an empty sequence, not one made of modifiers alone.
    if (!key)
        return {};
    return QKeySequence(QKeyCombination(qtModifiers(shortcut.carbonModifiers), Qt::Key(*key)));
}

// The order of the tests fixes the order of the names, whatever the numeric order of the bits:
// code 6 with 4352 (4096 + 256) reads "Ctrl+Super+Z".
QString displayString(const KeyboardShortcut& shortcut) {
    QStringList parts;
    if (shortcut.carbonModifiers & commandBit)
        parts << QStringLiteral("Ctrl");
    if (shortcut.carbonModifiers & controlBit)
        parts << QStringLiteral("Super");
    if (shortcut.carbonModifiers & optionBit)
        parts << QStringLiteral("Alt");
    if (shortcut.carbonModifiers & shiftBit)
        parts << QStringLiteral("Shift");
    // A code outside the table still gets readable text: 10 shows as "Key 10".
    const KeyRow* row = byCarbon(shortcut.carbonKeyCode);
    parts << (row ? QString::fromLatin1(row->label) : QStringLiteral("Key %1").arg(shortcut.carbonKeyCode));
    return parts.join(QLatin1Char('+'));
}

std::optional<KeyboardShortcut> fromQt(int key, Qt::KeyboardModifiers modifiers) {
    const auto code = carbonKeyCode(key);
    if (!code)
        return std::nullopt;
    return KeyboardShortcut{*code, carbonModifiers(modifiers)};
}
} // namespace KeyCodeMap
