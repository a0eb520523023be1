#pragma once

#include "platform/KeyCodeMap.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The system-wide key grab the recorder works through; tests put a fake in its place.
class HotkeyGrabber {
public:
    virtual ~HotkeyGrabber() = default;
    virtual std::optional<int> grab(quint32 keysym, quint16 xModifiers, std::function<void()> onPress,
                                    QString* error) = 0;
    virtual void release(int id) = 0;
};

// Named shortcuts: each name has a default (maybe none) and the user's choice, which the recorder keeps
// in the settings store under "KeyboardShortcuts_" + name (the shortcut's JSON text, or false when the
// user removed it). Names with a key-down handler are grabbed system-wide and re-grabbed when they
// change. Main thread only.
class HotkeyRecorder : public QObject {
    Q_OBJECT
public:
    static HotkeyRecorder& shared();

    static QString storageKey(const QString& name);
    static QString encode(const KeyboardShortcut& shortcut);
    // The JSON object {"carbonKeyCode": n, "carbonModifiers": n} as text; anything else is none.
    static std::optional<KeyboardShortcut> decode(const QVariant& stored);
    // A stored value as the shortcut it means: a shortcut, none for the user's stored none (false), and
    // for anything damaged (a number, a list, a dictionary, text that is no shortcut) the fallback,
    // with a trace line, so a damaged settings file never turns a hot key off unasked.
    static std::optional<KeyboardShortcut> read(const QVariant& stored, const QString& name,
                                                std::optional<KeyboardShortcut> fallback);

    void declare(const QString& name, std::optional<KeyboardShortcut> defaultShortcut);
    std::optional<KeyboardShortcut> defaultShortcut(const QString& name) const;
    std::optional<KeyboardShortcut> shortcut(const QString& name) const;
    void setShortcut(std::optional<KeyboardShortcut> shortcut, const QString& name);
    void reset(const QString& name);

    // Grabs the name's current shortcut and calls handler on key-down; follows later changes.
    void onKeyDown(const QString& name, std::function<void()> handler);
    // The reason the name's last grab failed; empty when it holds (or has no shortcut).
    QString grabError(const QString& name) const { return grabErrors_.value(name); }
    // "Alt+Shift+S", or empty when the name has no shortcut.
    QString displayText(const QString& name) const;

    // While suspended no name holds a grab, so a shortcut recorder sees every key and no hot key
    // starts anything; nested calls count. Resuming grabs every name again.
    void suspendAll();
    void resumeAll();
    bool isSuspended() const { return suspensions_ > 0; }
    // Whether the name's shortcut is grabbed now (alone or shared with a name of the same keys).
    bool isGrabbed(const QString& name) const { return grabIds_.contains(name); }
    // The name whose action runs when the name's keys are pressed: the name itself, or the name it
    // shares the keys with.
    QString runningName(const QString& name) const { return owners_.value(name, name); }

    // nullptr restores the X11 grabber.
    void setGrabberForTesting(HotkeyGrabber* grabber);

Q_SIGNALS:
    void shortcutChanged(const QString& name);
    void grabFailed(const QString& name, const QString& reason);

private:
    HotkeyRecorder() = default;
    void regrabAll();
    void releaseAll();
    HotkeyGrabber& grabber();

    QHash<QString, std::optional<KeyboardShortcut>> defaults_;
    QHash<QString, std::function<void()>> handlers_;
    QHash<QString, int> grabIds_;
    QHash<QString, QString> grabErrors_;
    QHash<QString, QString> owners_;
    HotkeyGrabber* grabberForTesting_ = nullptr;
    int suspensions_ = 0;
};
