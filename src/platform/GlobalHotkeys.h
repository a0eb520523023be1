#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// System-wide hot keys on X11: a passive grab of the key on the root window for every combination of
// the lock modifiers (Caps Lock, Num Lock), so a hot key works whatever the lock state. The handler
// runs on the main thread when the key goes down; holding the key (auto-repeat) fires it once.
class GlobalHotkeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static GlobalHotkeys& shared();

    // Whether an X connection is there to grab keys on.
    bool isAvailable() const;
    // Grabs keysym with the X modifier mask. Answers an id, or none with the reason in *error (for
    // example when another program holds the same key: the X server refuses with BadAccess).
    std::optional<int> registerHotkey(quint32 keysym, quint16 xModifiers, std::function<void()> onPress,
                                      QString* error = nullptr);
    void unregisterHotkey(int id);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void hotkeyPressed(int id);

private:
    GlobalHotkeys();
    struct Grab {
        quint8 keycode;
        quint16 modifiers;
        std::function<void()> onPress;
        bool down = false;
        quint32 lastReleaseTime = 0;
    };
    QHash<int, Grab> grabs_;
    quint32 root_ = 0; // the window the keys are grabbed on; only its events are ours
    int nextId_ = 1;
    bool filterInstalled_ = false;
};
