#pragma once

// The common ground of the capture tests under X: the engine may capture (no permission prompt), the
// global hot keys are registered once per process, and whatever a test leaves open is closed.

#include "X11TestDriver.h"
#include "app/HotkeyBindings.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "core/Hotkeys.h"

#include <QPoint>
#include <gtest/gtest.h>

inline CaptureOverlayController* openOverlay() {
    return qobject_cast<CaptureOverlayController*>(CaptureEngine::shared().overlay());
}

class CaptureX11Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureEngine::shared().setPermissionCheckForTesting([] { return true; });
        static bool registered = false;
        if (!registered) {
            Hotkeys::declareNames();
            Hotkeys::registerGlobalHotkeys();
            registered = true;
        }
    }
    void TearDown() override {
        if (CaptureOverlayController* overlay = openOverlay())
            overlay->close();
        CaptureEngine::shared().discardActiveCapture();
        CaptureEngine::shared().setPermissionCheckForTesting(nullptr);
    }
    // A left-button drag in screen coordinates, through the middle, as a hand would do it.
    static void drag(QPoint from, QPoint to) {
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        const QPoint mid = (from + to) / 2;
        xdotool({QStringLiteral("mousemove"), QString::number(mid.x()), QString::number(mid.y())});
        xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                 QStringLiteral("mouseup"), QStringLiteral("1")});
    }
};
