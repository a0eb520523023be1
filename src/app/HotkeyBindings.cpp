/*
 * Ties the global shortcut names to the capture engine: four start a capture in a given selection
 * mode, and the fifth has its own entry point. Names are declared before handlers are attached.
 * The lambdas capture nothing and look the engine up at key press, so registration itself does not
 * touch it.
 */
#include "app/HotkeyBindings.h"

#include "capture/engine/CaptureEngine.h"
#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"

namespace Hotkeys {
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
