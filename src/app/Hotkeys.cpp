/*
 * Puts two families of shortcuts behind one set of functions. Names with the overlay prefix are
 * stored in the app preferences under a key of their own, and other names are handed to
 * HotkeyRecorder. Reading an overlay shortcut can also write, since it first migrates an old copy
 * default and then moves a value found under the recorder's key to the overlay key. Setting or
 * resetting an overlay shortcut clears the recorder's copy and posts a change notification.
 */
#include "app/Hotkeys.h"

#include "app/AppPreferences.h"
#include "app/HotkeyRecorder.h"
#include "capture/CaptureEngine.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {
constexpr int kCommand = KeyCodeMap::commandBit;
constexpr int kShift = KeyCodeMap::shiftBit;
constexpr int kOption = KeyCodeMap::optionBit;

struct OverlayDefault {
    const char* name;
    KeyboardShortcut shortcut;
};
// Each shortcut is a key code and modifier bits: undo and redo share code 6 and differ by kShift.
// Code 0 is a real key, as the arrow tool shows, so zero must not be taken to mean "no shortcut".
// The table's order is also the order overlayNames() returns.
const OverlayDefault kOverlayDefaults[] = {
    {"captureOverlay.copy", {49, 0}},
    {"captureOverlay.save", {1, kCommand}},
    {"captureOverlay.upload", {32, 0}},
    {"captureOverlay.confirm", {36, 0}},
    {"captureOverlay.cancel", {53, 0}},
    {"captureOverlay.undo", {6, kCommand}},
    {"captureOverlay.redo", {6, kShift | kCommand}},
    {"captureOverlay.tool.select", {9, 0}},
    {"captureOverlay.tool.rectangle", {15, 0}},
    {"captureOverlay.tool.oval", {31, 0}},
    {"captureOverlay.tool.arrow", {0, 0}},
    {"captureOverlay.tool.line", {37, 0}},
    {"captureOverlay.tool.pen", {35, 0}},
    {"captureOverlay.tool.text", {17, 0}},
    {"captureOverlay.tool.mosaic", {46, 0}},
};

UserDefaults& store() { return AppPreferences::defaults(); }
// The full name goes into the stored key, so renaming a table entry would cut it off from a
// shortcut the user has already saved.
QString overlayKey(const QString& name) { return QString::fromLatin1(Hotkeys::overlayKeyPrefix) + name; }
QString versionKey(const QString& name) { return QString::fromLatin1(Hotkeys::overlayDefaultVersionKeyPrefix) + name; }

// Earlier versions copied with Ctrl+C by default; a stored Ctrl+C is that old default, so it gives
// way to Space once. A later choice of Ctrl+C is the user's and stays.
void migrateCopyDefault(const QString& name) {
    if (name != QLatin1String(Hotkeys::copyName))
        return;
    // The 2 written at the end stops later runs here, which is how a Ctrl+C stored after the
    // migration survives.
    if (store().integerValue(versionKey(name)) > 1)
        return;
    const QString ownKey = overlayKey(name);
    const QString recorderKey = HotkeyRecorder::storageKey(name);
    // The overlay key wins over the recorder's, the same precedence as in shortcut().
    const QVariant stored = store().contains(ownKey) ? store().object(ownKey) : store().object(recorderKey);
    // Both copies have to go: if the recorder's stayed, shortcut() would adopt it again. With both
    // gone, the lookup falls through to the table's {49, 0}.
    if (stored.isValid() && HotkeyRecorder::decode(stored) == KeyboardShortcut{8, kCommand}) {
        store().remove(ownKey);
        store().remove(recorderKey);
    }
    // Written even when nothing was replaced, so the check is not repeated.
    store().setValue(versionKey(name), 2);
}

void postChange(const QString& name) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(Hotkeys::didChangeNotification), nullptr,
                                             {{QStringLiteral("name"), name}});
}
} // namespace

namespace Hotkeys {
QStringList globalNames() {
    return {QString::fromLatin1(capture), QString::fromLatin1(windowCapture), QString::fromLatin1(areaCapture),
            QString::fromLatin1(fullScreenCapture), QString::fromLatin1(intelligentCapture)};
}

QStringList overlayNames() {
    QStringList names;
    for (const OverlayDefault& d : kOverlayDefaults)
        names << QString::fromLatin1(d.name);
    return names;
}

// Tests the prefix alone, so a prefixed name missing from the table is still stored as an overlay
// shortcut.
bool isOverlayName(const QString& name) { return name.startsWith(QLatin1String(overlayPrefix)); }

// The two global defaults repeat those in declareNames() and must be changed together with them.
// Names found neither here nor in the table are left to the recorder.
std::optional<KeyboardShortcut> defaultShortcut(const QString& name) {
    if (name == QLatin1String(capture))
        return KeyboardShortcut{1, kOption | kShift};
    if (name == QLatin1String(intelligentCapture))
        return KeyboardShortcut{0, kOption | kShift};
    for (const OverlayDefault& d : kOverlayDefaults)
        if (name == QLatin1String(d.name))
            return d.shortcut;
    return HotkeyRecorder::shared().defaultShortcut(name);
}

std::optional<KeyboardShortcut> shortcut(const QString& name) {
    if (!isOverlayName(name))
        return HotkeyRecorder::shared().shortcut(name);
    migrateCopyDefault(name);
    const QString ownKey = overlayKey(name);
    // Tests for the key's presence, not its value, so a stored "none" counts as a choice and the
    // default is not used.
    if (store().contains(ownKey))
        return HotkeyRecorder::decode(store().object(ownKey));
    const QString recorderKey = HotkeyRecorder::storageKey(name);
    if (store().contains(recorderKey)) {
        const QVariant value = store().object(recorderKey);
        // Moves the value over, so the next read ends at the overlay key. No change is posted,
        // because the shortcut in effect stays the same.
        store().setValue(ownKey, value);
        store().remove(recorderKey);
        return HotkeyRecorder::decode(value);
    }
    return defaultShortcut(name);
}

void setShortcut(std::optional<KeyboardShortcut> value, const QString& name) {
    if (!isOverlayName(name)) {
        HotkeyRecorder::shared().setShortcut(value, name);
        return;
    }
    // Clearing stores false instead of removing the key. Without it, a cleared save shortcut would
    // come back as the default {1, kCommand} on the next read.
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
    // A copy left under the recorder's key would be picked up by the next shortcut() call, undoing
    // the reset.
    store().remove(HotkeyRecorder::storageKey(name));
    postChange(name);
}

void declareNames() {
    HotkeyRecorder& recorder = HotkeyRecorder::shared();
    recorder.declare(QString::fromLatin1(capture), KeyboardShortcut{1, kOption | kShift});
    recorder.declare(QString::fromLatin1(windowCapture), std::nullopt);
    recorder.declare(QString::fromLatin1(areaCapture), std::nullopt);
    recorder.declare(QString::fromLatin1(fullScreenCapture), std::nullopt);
    recorder.declare(QString::fromLatin1(intelligentCapture), KeyboardShortcut{0, kOption | kShift});
    // Overlay names are declared without a default, so the recorder does not hold a second copy of
    // the table's values; defaultShortcut() supplies them.
    for (const OverlayDefault& d : kOverlayDefaults)
        recorder.declare(QString::fromLatin1(d.name), std::nullopt);
}

// Handlers are attached for the global names alone; overlay names are declared but get no key-down
// action here.
void registerGlobalHotkeys() {
    declareNames();
    HotkeyRecorder& recorder = HotkeyRecorder::shared();
    recorder.onKeyDown(QString::fromLatin1(capture),
                       [] { CaptureEngine::shared().startCapture(CaptureSelectionMode::smart); });
    recorder.onKeyDown(QString::fromLatin1(windowCapture),
                       [] { CaptureEngine::shared().startCapture(CaptureSelectionMode::window); });
    recorder.onKeyDown(QString::fromLatin1(areaCapture),
                       [] { CaptureEngine::shared().startCapture(CaptureSelectionMode::area); });
    recorder.onKeyDown(QString::fromLatin1(fullScreenCapture),
                       [] { CaptureEngine::shared().startCapture(CaptureSelectionMode::fullScreen); });
    recorder.onKeyDown(QString::fromLatin1(intelligentCapture),
                       [] { CaptureEngine::shared().startIntelligentCapture(); });
}
} // namespace Hotkeys
