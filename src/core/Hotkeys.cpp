#include "core/Hotkeys.h"

#include "core/AppPreferences.h"
#include "core/HotkeyRecorder.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {
constexpr int kCommand = KeyCodeMap::commandBit;
constexpr int kShift = KeyCodeMap::shiftBit;
constexpr int kOption = KeyCodeMap::optionBit;

// Every shortcut name with the key it has until the user changes it, in one table: the five global hot
// keys first (their order is the order of globalNames), then the overlay and editor keys. The tool
// catalogue reads its single-key defaults from here.
struct NamedShortcut {
    const char* name;
    std::optional<KeyboardShortcut> defaultShortcut;
    bool isGlobal;
};
const NamedShortcut kShortcuts[] = {
    {Hotkeys::capture, KeyboardShortcut{1, kOption | kShift}, true},
    {Hotkeys::windowCapture, std::nullopt, true},
    {Hotkeys::areaCapture, std::nullopt, true},
    {Hotkeys::fullScreenCapture, std::nullopt, true},
    {Hotkeys::intelligentCapture, KeyboardShortcut{0, kOption | kShift}, true},
    {"captureOverlay.copy", KeyboardShortcut{49, 0}, false},
    {"captureOverlay.save", KeyboardShortcut{1, kCommand}, false},
    {"captureOverlay.upload", KeyboardShortcut{32, 0}, false},
    {"captureOverlay.confirm", KeyboardShortcut{36, 0}, false},
    {"captureOverlay.cancel", KeyboardShortcut{53, 0}, false},
    {"captureOverlay.undo", KeyboardShortcut{6, kCommand}, false},
    {"captureOverlay.redo", KeyboardShortcut{6, kShift | kCommand}, false},
    // Virtual key codes of the tool letters: V 9, R 15, O 31, A 0, L 37, P 35, T 17, M 46.
    {"captureOverlay.tool.select", KeyboardShortcut{9, 0}, false},
    {"captureOverlay.tool.rectangle", KeyboardShortcut{15, 0}, false},
    {"captureOverlay.tool.oval", KeyboardShortcut{31, 0}, false},
    {"captureOverlay.tool.arrow", KeyboardShortcut{0, 0}, false},
    {"captureOverlay.tool.line", KeyboardShortcut{37, 0}, false},
    {"captureOverlay.tool.pen", KeyboardShortcut{35, 0}, false},
    {"captureOverlay.tool.text", KeyboardShortcut{17, 0}, false},
    {"captureOverlay.tool.mosaic", KeyboardShortcut{46, 0}, false},
};

QStringList namesWhere(bool global) {
    QStringList names;
    for (const NamedShortcut& s : kShortcuts)
        if (s.isGlobal == global)
            names << QString::fromLatin1(s.name);
    return names;
}

UserDefaults& store() {
    return AppPreferences::defaults();
}
QString overlayKey(const QString& name) {
    return QString::fromLatin1(Hotkeys::overlayKeyPrefix) + name;
}
QString versionKey(const QString& name) {
    return QString::fromLatin1(Hotkeys::overlayDefaultVersionKeyPrefix) + name;
}

// Earlier versions copied with Ctrl+C by default; a stored Ctrl+C is that old default, so it gives
// way to Space once. A later choice of Ctrl+C is the user's and stays.
void migrateCopyDefault(const QString& name) {
    if (name != QLatin1String(Hotkeys::copyName))
        return;
    if (store().integerValue(versionKey(name)) > 1)
        return;
    const QString ownKey = overlayKey(name);
    const QString recorderKey = HotkeyRecorder::storageKey(name);
    const QVariant stored = store().contains(ownKey) ? store().object(ownKey) : store().object(recorderKey);
    if (stored.isValid() && HotkeyRecorder::decode(stored) == KeyboardShortcut{8, kCommand}) {
        store().remove(ownKey);
        store().remove(recorderKey);
    }
    store().setValue(versionKey(name), 2);
}

void postChange(const QString& name) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(Hotkeys::didChangeNotification), nullptr,
                                             {{QStringLiteral("name"), name}});
}
} // namespace

namespace Hotkeys {
QStringList globalNames() {
    return namesWhere(true);
}

QStringList overlayNames() {
    return namesWhere(false);
}

bool isOverlayName(const QString& name) {
    return name.startsWith(QLatin1String(overlayPrefix));
}

std::optional<KeyboardShortcut> defaultShortcut(const QString& name) {
    for (const NamedShortcut& s : kShortcuts)
        if (s.defaultShortcut && name == QLatin1String(s.name))
            return s.defaultShortcut;
    return HotkeyRecorder::shared().defaultShortcut(name);
}

std::optional<KeyboardShortcut> shortcut(const QString& name) {
    if (!isOverlayName(name))
        return HotkeyRecorder::shared().shortcut(name);
    migrateCopyDefault(name);
    const QString ownKey = overlayKey(name);
    if (store().contains(ownKey))
        return HotkeyRecorder::read(store().object(ownKey), name, defaultShortcut(name));
    const QString recorderKey = HotkeyRecorder::storageKey(name);
    if (store().contains(recorderKey)) {
        const QVariant value = store().object(recorderKey);
        store().setValue(ownKey, value);
        store().remove(recorderKey);
        return HotkeyRecorder::read(value, name, defaultShortcut(name));
    }
    return defaultShortcut(name);
}

void setShortcut(std::optional<KeyboardShortcut> value, const QString& name) {
    if (!isOverlayName(name)) {
        HotkeyRecorder::shared().setShortcut(value, name);
        return;
    }
    store().setValue(overlayKey(name), value ? QVariant(HotkeyRecorder::encode(*value)) : QVariant(false));
    store().remove(HotkeyRecorder::storageKey(name));
    postChange(name);
}

void resetShortcut(const QString& name) {
    if (!isOverlayName(name)) {
        HotkeyRecorder::shared().reset(name);
        return;
    }
    store().remove(overlayKey(name));
    store().remove(HotkeyRecorder::storageKey(name));
    postChange(name);
}

void declareNames() {
    // Only the global names are grabbed with their defaults; the overlay keys keep theirs in this table.
    HotkeyRecorder& recorder = HotkeyRecorder::shared();
    for (const NamedShortcut& s : kShortcuts)
        recorder.declare(QString::fromLatin1(s.name), s.isGlobal ? s.defaultShortcut : std::nullopt);
}
} // namespace Hotkeys
