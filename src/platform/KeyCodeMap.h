#pragma once

#include <QKeySequence>
#include <QString>
#include <QtGlobal>
#include <optional>

// A stored shortcut: a virtual key code of the classic desktop key-code table and its modifier bits
// (command 256, shift 512, option 2048, control 4096), kept numeric so stored values stay portable.
struct KeyboardShortcut {
    int carbonKeyCode = 0;
    int carbonModifiers = 0;
    bool operator==(const KeyboardShortcut&) const = default;
};

// Converts stored shortcuts to what this desktop uses: X keysyms and modifier masks for grabs, Qt
// keys for key events and menus, and the text users read. The stored "command" bit is Ctrl, "option"
// is Alt, "control" is Super.
namespace KeyCodeMap {
inline constexpr int commandBit = 256;
inline constexpr int shiftBit = 512;
inline constexpr int optionBit = 2048;
inline constexpr int controlBit = 4096;

std::optional<quint32> keysym(int carbonKeyCode);
std::optional<int> qtKey(int carbonKeyCode);
std::optional<int> carbonKeyCode(int qtKey);

// X modifier mask (Shift 1, Control 4, Mod1 8, Mod4 64).
quint16 xModifiers(int carbonModifiers);
Qt::KeyboardModifiers qtModifiers(int carbonModifiers);
int carbonModifiers(Qt::KeyboardModifiers modifiers);

QKeySequence keySequence(const KeyboardShortcut& shortcut);
// "Alt+Shift+S", "Ctrl+Z", "Space".
QString displayString(const KeyboardShortcut& shortcut);
// From a Qt key event's key and modifiers; none for keys the table does not know.
std::optional<KeyboardShortcut> fromQt(int qtKey, Qt::KeyboardModifiers modifiers);
} // namespace KeyCodeMap
