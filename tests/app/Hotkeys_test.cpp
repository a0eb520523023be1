/*
 * Checks how shortcuts are read from the settings store, written to it and reset. The main test
 * walks a table: each row starts from an empty store, plants at most one value under either of two
 * keys, reads through Hotkeys and looks at what the read left behind, because reading can also
 * rewrite the store. The other tests cover the one-time change of the copy default, the
 * announcements, the translation of key codes and modifier bits, and the tracing of damaged
 * values.
 */
#include "ShellFixture.h"

#include "core/AppPreferences.h"
#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QFile>

namespace {
struct HotkeysTest : ShellFixture {
    void SetUp() override {
        ShellFixture::SetUp();
        Hotkeys::declareNames();
    }
};
// Key 8 with modifier 256 is Ctrl+C here, stored as JSON text.
const QString cmdC = R"({"carbonKeyCode":8,"carbonModifiers":256})";
} // namespace

TEST_F(HotkeysTest, StoredValuesReadAsDocumented) {
    using S = std::optional<KeyboardShortcut>;
    const QString copy = "captureOverlay.copy", save = "captureOverlay.save", undo = "captureOverlay.undo";
    const struct {
        QString name;
        // An invalid QVariant, written {}, means nothing is stored under that key.
        QVariant own, recorder; // stored under the program's key / the recorder's key
        S want;
        QVariant ownAfter, recorderAfter; // invalid: absent
    } rows[] = {
        {copy, {}, {}, KeyboardShortcut{49, 0}, {}, {}},
        {"captureOverlay.redo", {}, {}, KeyboardShortcut{6, 512 | 256}, {}, {}},
        {"windowCapture", {}, {}, std::nullopt, {}, {}},
        {"capture", {}, {}, KeyboardShortcut{1, 2048 | 512}, {}, {}},
        {"intelligentCapture", {}, {}, KeyboardShortcut{0, 2048 | 512}, {}, {}},
        // A removed shortcut stays removed.
        {save, false, {}, std::nullopt, false, {}},
        // Damaged values fall back to the default; they never switch a key off.
        {save, 42, {}, KeyboardShortcut{1, 256}, 42, {}},
        {save, 2.5, {}, KeyboardShortcut{1, 256}, {}, {}},
        {save, true, {}, KeyboardShortcut{1, 256}, {}, {}},
        {save, "{not json", {}, KeyboardShortcut{1, 256}, "{not json", {}},
        {save, "none", {}, KeyboardShortcut{1, 256}, {}, {}},
        {save, QVariantMap{{"carbonKeyCode", 1}, {"carbonModifiers", 0}}, {}, KeyboardShortcut{1, 256}, {}, {}},
        {save, QVariantList{1, 256}, {}, KeyboardShortcut{1, 256}, {}, {}},
        {save, R"({"carbonKeyCode":"1","carbonModifiers":256})", {}, KeyboardShortcut{1, 256}, {}, {}},
        {save, R"({"carbonKeyCode":1e300,"carbonModifiers":256})", {}, KeyboardShortcut{1, 256}, {}, {}},
        {save, R"({"carbonKeyCode":1,"carbonModifiers":-1e300})", {}, KeyboardShortcut{1, 256}, {}, {}},
        {save, R"({"carbonKeyCode":1.5,"carbonModifiers":256})", {}, KeyboardShortcut{1, 256}, {}, {}},
        {undo, {}, QVariantList{}, KeyboardShortcut{6, 256}, QVariantList{}, {}},
        // The global hot keys too: a damaged capture key is still Alt+Shift+S, a stored none is none.
        {"capture", {}, QVariantMap{}, KeyboardShortcut{1, 2048 | 512}, {}, {}},
        {"capture", {}, 7, KeyboardShortcut{1, 2048 | 512}, {}, {}},
        {"capture", {}, R"({"carbonKeyCode":1e300,"carbonModifiers":0})", KeyboardShortcut{1, 2048 | 512}, {}, {}},
        {"capture", {}, false, std::nullopt, {}, {}},
        {"windowCapture", {}, "[]", std::nullopt, {}, {}},
        // The recorder's own key is moved over on first read.
        {undo,
         {},
         R"({"carbonKeyCode":6,"carbonModifiers":2304})",
         KeyboardShortcut{6, 2304},
         R"({"carbonKeyCode":6,"carbonModifiers":2304})",
         {}},
        // The old copy default gives way to Space, under either key.
        {copy, cmdC, {}, KeyboardShortcut{49, 0}, {}, {}},
        {copy, {}, cmdC, KeyboardShortcut{49, 0}, {}, {}},
        {copy,
         R"({"carbonKeyCode":8,"carbonModifiers":2304})",
         {},
         KeyboardShortcut{8, 2304},
         R"({"carbonKeyCode":8,"carbonModifiers":2304})",
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(QString(r.name + " " + r.own.toString() + " " + r.recorder.toString()).toStdString());
        // Clearing everything also drops the version mark that reading the copy shortcut leaves.
        // Two rows expect Ctrl+C to turn into Space, and the second would keep Ctrl+C if the first
        // row's mark survived.
        for (const QString& key : store.keys())
            store.remove(key);
        const QString ownKey = Hotkeys::overlayKeyPrefix + r.name;
        const QString recorderKey = HotkeyRecorder::storageKey(r.name);
        // Tests for validity, not truth: a stored false is a valid value meaning a removed
        // shortcut, and it has to reach the store.
        if (r.own.isValid())
            store.setValue(ownKey, r.own);
        if (r.recorder.isValid())
            store.setValue(recorderKey, r.recorder);
        // The read comes before the store checks because it does the moving. In the undo row with
        // 2304 (2048 + 256, Alt+Ctrl), the text starts under the recorder's key and afterwards
        // sits under the program's key alone.
        EXPECT_EQ(Hotkeys::shortcut(r.name), r.want);
        // The two "after" columns are compared just for overlay names without "save"; in the other
        // rows they have no effect.
        if (Hotkeys::isOverlayName(r.name) && !r.name.contains("save")) {
            EXPECT_EQ(store.object(ownKey), r.ownAfter);
            EXPECT_EQ(store.object(recorderKey), r.recorderAfter);
        }
    }
}

TEST_F(HotkeysTest, TheCopyMigrationRunsOnce) {
    store.setValue(QString(Hotkeys::overlayKeyPrefix) + "captureOverlay.copy", cmdC);
    EXPECT_EQ(Hotkeys::shortcut("captureOverlay.copy"), (KeyboardShortcut{49, 0}));
    // The first read records version 2, which marks the change of default as done.
    EXPECT_EQ(store.integerValue(QString(Hotkeys::overlayDefaultVersionKeyPrefix) + "captureOverlay.copy"), 2);
    // Ctrl+C chosen after that is the same value the migration replaced, yet it must now stay,
    // since the mark tells a deliberate choice from the old default.
    Hotkeys::setShortcut(KeyboardShortcut{8, 256}, "captureOverlay.copy");
    EXPECT_EQ(Hotkeys::shortcut("captureOverlay.copy"), (KeyboardShortcut{8, 256}));
}

TEST_F(HotkeysTest, ChangesAnnounceOverlayNamesOnlyAndResetRestoresDefaults) {
    QStringList announced;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        Hotkeys::didChangeNotification, &context,
        [&](const Notification& n) { announced << n.userInfo.value("name").toString(); });
    Hotkeys::setShortcut(std::nullopt, "captureOverlay.save");
    // Removal is stored as false rather than by deleting the key, because an absent key reads as
    // the default.
    EXPECT_EQ(store.object(QString(Hotkeys::overlayKeyPrefix) + "captureOverlay.save"), QVariant(false));
    EXPECT_EQ(Hotkeys::shortcut("captureOverlay.save"), std::nullopt);
    Hotkeys::resetShortcut("captureOverlay.save");
    EXPECT_EQ(Hotkeys::shortcut("captureOverlay.save"), (KeyboardShortcut{1, 256}));
    Hotkeys::setShortcut(KeyboardShortcut{2, 256}, "capture");
    EXPECT_EQ(Hotkeys::shortcut("capture"), (KeyboardShortcut{2, 256}));
    Hotkeys::resetShortcut("capture");
    // 2560 is 2048 + 512, so this is Alt+Shift+S again.
    EXPECT_EQ(Hotkeys::shortcut("capture"), (KeyboardShortcut{1, 2560}));
    // One entry comes from the removal and one from the reset; setting and resetting "capture", a
    // global hot key, adds none.
    EXPECT_EQ(announced, (QStringList{"captureOverlay.save", "captureOverlay.save"}));
}

// In stored modifiers 256 is Ctrl, 512 Shift, 2048 Alt and 4096 Super. X11 uses other bits, so
// 2048 | 512 becomes 8 | 1, and the keysym is that of the lowercase letter even when Shift is part
// of the shortcut. A code without a key gives nullopt, not zero.
TEST(KeyCodeMapTest, StoredCodesBecomeLinuxKeysAndText) {
    EXPECT_EQ(KeyCodeMap::displayString({1, 2048 | 512}), "Alt+Shift+S");
    EXPECT_EQ(KeyCodeMap::displayString({6, 256 | 512}), "Ctrl+Shift+Z");
    EXPECT_EQ(KeyCodeMap::displayString({49, 4096}), "Super+Space");
    EXPECT_EQ(KeyCodeMap::keysym(1), 0x73u);
    EXPECT_EQ(KeyCodeMap::xModifiers(2048 | 512), 8 | 1);
    EXPECT_EQ(KeyCodeMap::keySequence({8, 256}), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(KeyCodeMap::fromQt(Qt::Key_Escape, Qt::NoModifier), (KeyboardShortcut{53, 0}));
    EXPECT_EQ(KeyCodeMap::keysym(10), std::nullopt);
}

// The menus and the recorder read every shortcut on each refresh; a damaged one is told once per name
// in a run, not on every read.
TEST_F(HotkeysTest, ADamagedShortcutIsTracedOncePerName) {
    const auto linesNaming = [](const QString& name) {
        QFile trace(TraceLog::currentPath());
        // An unreadable trace counts as zero lines, so the expectations of one line fail. The zero
        // is typed because both returns of the lambda must deduce the same type.
        if (!trace.open(QIODevice::ReadOnly))
            return qsizetype(0);
        return trace.readAll().count(QStringLiteral("name=%1 is damaged").arg(name).toUtf8());
    };
    // Names used by no other test here: an earlier damaged read of the same name in this process
    // would already have used up its single trace line.
    const QString first = "captureOverlay.traceOnceA", second = "captureOverlay.traceOnceB";
    for (const QString& name : {first, second})
        AppPreferences::defaults().setValue(HotkeyRecorder::storageKey(name), QStringLiteral("{not json"));
    // Reads alternate between the names, so remembering just the last damaged name would not be
    // enough: each would then be traced three times.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(HotkeyRecorder::shared().shortcut(first));
        EXPECT_FALSE(HotkeyRecorder::shared().shortcut(second));
    }
    EXPECT_EQ(linesNaming(first), 1);
    EXPECT_EQ(linesNaming(second), 1);
}
