#pragma once

#include "core/HotkeyRecorder.h"

#include <QHash>
#include <QSet>

// Stands in for the X server's key grabs: records which keys are held, may refuse some (as when
// another program holds them), and presses a held key on request. Installs itself for its lifetime.
class FakeHotkeyGrabber final : public HotkeyGrabber {
public:
    struct Held {
        quint32 keysym;
        quint16 modifiers;
        std::function<void()> onPress;
    };
    FakeHotkeyGrabber() { HotkeyRecorder::shared().setGrabberForTesting(this); }
    ~FakeHotkeyGrabber() override { HotkeyRecorder::shared().setGrabberForTesting(nullptr); }

    std::optional<int> grab(quint32 keysym, quint16 modifiers, std::function<void()> onPress, QString* error) override {
        if (refused.contains({keysym, modifiers})) {
            if (error)
                *error = QStringLiteral("Another program uses these keys.");
            return std::nullopt;
        }
        held.insert(nextId, {keysym, modifiers, std::move(onPress)});
        return nextId++;
    }
    void release(int id) override { held.remove(id); }
    // Presses the keys as the X server would report a grabbed key: only when held.
    bool press(quint32 keysym, quint16 modifiers) {
        for (const Held& h : std::as_const(held))
            if (h.keysym == keysym && h.modifiers == modifiers) {
                h.onPress();
                return true;
            }
        return false;
    }

    QHash<int, Held> held;
    QSet<QPair<quint32, quint16>> refused;
    int nextId = 1;
};
