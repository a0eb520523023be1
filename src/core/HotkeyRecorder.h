#pragma once

#include "platform/KeyCodeMap.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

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

Q_SIGNALS:
    void shortcutChanged(const QString& name);
    void grabFailed(const QString& name, const QString& reason);

private:
    HotkeyRecorder() = default;
    void regrab(const QString& name);

    QHash<QString, std::optional<KeyboardShortcut>> defaults_;
    QHash<QString, std::function<void()>> handlers_;
    QHash<QString, int> grabIds_;
    QHash<QString, QString> grabErrors_;
};
