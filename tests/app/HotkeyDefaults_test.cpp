#include "ShellFixture.h"

#include "core/HotkeyRecorder.h"

#include <QSignalSpy>

namespace {
struct HotkeyDefaultsTest : ShellFixture {};
} // namespace

// The tray menu is built before the hot keys are declared at launch; it follows shortcutChanged, so
// declaring a default must announce it, once.
TEST_F(HotkeyDefaultsTest, DeclaringADefaultAnnouncesTheShortcut) {
    HotkeyRecorder& recorder = HotkeyRecorder::shared();
    QSignalSpy changed(&recorder, &HotkeyRecorder::shortcutChanged);
    const KeyboardShortcut keys{1, 2048 | 512}; // Alt+Shift+S
    recorder.declare("testDefaultName", keys);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "testDefaultName");
    EXPECT_EQ(recorder.shortcut("testDefaultName"), keys);
    recorder.declare("testDefaultName", keys);
    EXPECT_EQ(changed.count(), 1);
}
