/*
 * Resolves each name to a shortcut, stored value first and declared default second, and keeps the
 * system-wide grabs in step with the result. A change of shortcut, handler or grabber ends in
 * regrabAll, which drops every grab and builds the owners, ids and errors again from the handlers
 * and the settings. declare only records a default and signals; it grabs nothing, so a default has
 * to be declared before onKeyDown to be grabbed by that call. Change signals go out after the new
 * state is in place.
 */
#include "core/HotkeyRecorder.h"

#include "core/AppPreferences.h"
#include "platform/GlobalHotkeys.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <cmath>

// Created on first use and never deleted, so no destructor runs for it while the program's other
// statics are torn down.
HotkeyRecorder& HotkeyRecorder::shared() {
    static HotkeyRecorder* recorder = new HotkeyRecorder;
    return *recorder;
}

QString HotkeyRecorder::storageKey(const QString& name) {
    return QStringLiteral("KeyboardShortcuts_") + name;
}

// QJsonObject keeps its keys sorted, so equal shortcuts give equal text. regrabAll relies on that
// to find names that share keys. Key 49 without modifiers becomes
// {"carbonKeyCode":49,"carbonModifiers":0}.
QString HotkeyRecorder::encode(const KeyboardShortcut& shortcut) {
    const QJsonObject object{{QStringLiteral("carbonKeyCode"), shortcut.carbonKeyCode},
                             {QStringLiteral("carbonModifiers"), shortcut.carbonModifiers}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<KeyboardShortcut> HotkeyRecorder::decode(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue key = o.value(QStringLiteral("carbonKeyCode"));
    const QJsonValue mods = o.value(QStringLiteral("carbonModifiers"));
    // A missing member reads as undefined, which is no double, so an incomplete object is refused
    // here too.
    if (!key.isDouble() || !mods.isDouble())
        return std::nullopt;
    const double k = key.toDouble(), m = mods.toDouble();
    // The range first: converting a number beyond int (1e300) is undefined behaviour.
    if (!(k >= 0 && k <= 0xffff && m >= 0 && m <= 0xffffff) || k != std::floor(k) || m != std::floor(m))
        return std::nullopt;
    return KeyboardShortcut{int(k), int(m)};
}

std::optional<KeyboardShortcut> HotkeyRecorder::read(const QVariant& stored, const QString& name,
                                                     std::optional<KeyboardShortcut> fallback) {
    if (const auto shortcut = decode(stored))
        return shortcut;
    // Only a stored false means that the user removed the shortcut. A stored true goes on to the
    // fallback like any other damaged value.
    if (stored.typeId() == QMetaType::Bool && !stored.toBool())
        return std::nullopt;
    // Menus and the recorder read a shortcut on every refresh: one line per damaged name says it all.
    static QMutex reportedLock;
    static QSet<QString> reported;
    bool first = false;
    {
        const QMutexLocker locker(&reportedLock);
        first = !reported.contains(name);
        reported.insert(name);
    }
    if (first)
        debugTrace(
            QStringLiteral("[Glintframe] hotkeys: the stored shortcut of name=%1 is damaged (%2); using its default")
                .arg(name, QString::fromLatin1(stored.metaType().name())));
    return fallback;
}

void HotkeyRecorder::declare(const QString& name, std::optional<KeyboardShortcut> defaultShortcut) {
    // The first declaration counts as a change even when the default is none; declaring the same
    // default again stays silent.
    const bool changed = !defaults_.contains(name) || defaults_.value(name) != defaultShortcut;
    defaults_.insert(name, defaultShortcut);
    // Menus built before the defaults were declared (the tray menu at launch) show them now.
    if (changed)
        Q_EMIT shortcutChanged(name);
}

std::optional<KeyboardShortcut> HotkeyRecorder::defaultShortcut(const QString& name) const {
    return defaults_.value(name, std::nullopt);
}

std::optional<KeyboardShortcut> HotkeyRecorder::shortcut(const QString& name) const {
    UserDefaults& store = AppPreferences::defaults();
    const QString key = storageKey(name);
    // A missing key and a stored false differ: the first gives the default, the second gives none.
    if (!store.contains(key))
        return defaultShortcut(name);
    return read(store.object(key), name, defaultShortcut(name));
}

void HotkeyRecorder::setShortcut(std::optional<KeyboardShortcut> shortcut, const QString& name) {
    // Removal is stored as false instead of deleting the key, since deleting it would bring the
    // default back, as reset does.
    AppPreferences::defaults().setValue(storageKey(name), shortcut ? QVariant(encode(*shortcut)) : QVariant(false));
    // Regrabbing comes before the signal, so a listener that asks isGrabbed or grabError gets the
    // answer for the new shortcut.
    regrabAll();
    Q_EMIT shortcutChanged(name);
}

void HotkeyRecorder::reset(const QString& name) {
    AppPreferences::defaults().remove(storageKey(name));
    regrabAll();
    Q_EMIT shortcutChanged(name);
}

void HotkeyRecorder::onKeyDown(const QString& name, std::function<void()> handler) {
    // A second handler for the same name replaces the first. The grabber was given a copy of the
    // old one, so the keys must be grabbed again for the new one to run.
    handlers_.insert(name, std::move(handler));
    regrabAll();
}

QString HotkeyRecorder::displayText(const QString& name) const {
    const auto current = shortcut(name);
    return current ? KeyCodeMap::displayString(*current) : QString();
}

namespace {
class X11HotkeyGrabber final : public HotkeyGrabber {
public:
    std::optional<int> grab(quint32 keysym, quint16 xModifiers, std::function<void()> onPress,
                            QString* error) override {
        return GlobalHotkeys::shared().registerHotkey(keysym, xModifiers, std::move(onPress), error);
    }
    void release(int id) override { GlobalHotkeys::shared().unregisterHotkey(id); }
};
} // namespace

HotkeyGrabber& HotkeyRecorder::grabber() {
    static X11HotkeyGrabber x11;
    return grabberForTesting_ ? *grabberForTesting_ : x11;
}

void HotkeyRecorder::setGrabberForTesting(HotkeyGrabber* grabber) {
    // The ids belong to the grabber that issued them, so they are released through the old one
    // before the pointer changes.
    releaseAll();
    grabberForTesting_ = grabber;
    regrabAll();
}

void HotkeyRecorder::suspendAll() {
    // Only the step from 0 to 1 releases the grabs; nested calls just raise the count.
    if (suspensions_++ == 0)
        releaseAll();
}

void HotkeyRecorder::resumeAll() {
    // The count never drops below zero: a resume without a matching suspend does nothing, and
    // after two suspends only the second resume grabs again.
    if (suspensions_ > 0 && --suspensions_ == 0)
        regrabAll();
}

void HotkeyRecorder::releaseAll() {
    // Names sharing keys share one grab id: release each id once.
    QSet<int> released;
    for (int id : std::as_const(grabIds_))
        if (!released.contains(id)) {
            released.insert(id);
            grabber().release(id);
        }
    grabIds_.clear();
}

// Works in two passes over the handler names: the first decides which name runs for each
// combination, the second does the grabbing. A name without a shortcut is skipped in both and ends
// with no owner entry, no id and no error.
void HotkeyRecorder::regrabAll() {
    releaseAll();
    grabErrors_.clear();
    // Names sharing keys: the first in name order holds the grab and runs; the others stay silent.
    owners_.clear();
    {
        QHash<QString, QString> firstOfKeys;
        QStringList sorted = handlers_.keys();
        sorted.sort();
        for (const QString& name : std::as_const(sorted)) {
            const auto current = shortcut(name);
            if (!current)
                continue;
            const QString keys = encode(*current);
            if (!firstOfKeys.contains(keys))
                firstOfKeys.insert(keys, name);
            // If "areaCapture" and "capture" have the same keys, both get the owner "areaCapture",
            // which sorts first.
            owners_.insert(name, firstOfKeys.value(keys));
        }
    }
    // The owners are already set at this point, so runningName also answers while the grabs are
    // suspended.
    if (suspensions_ > 0)
        return;
    // One X grab per combination: a second grab of the same keys by this program would be released
    // with the first, leaving the other name without its hot key.
    QHash<QString, int> grabbedKeys;
    QStringList names = handlers_.keys();
    // The same order as in the first pass, so the handler handed to the grabber is that of the
    // first name with those keys.
    names.sort();
    for (const QString& name : std::as_const(names)) {
        const auto current = shortcut(name);
        if (!current)
            continue;
        const QString keys = encode(*current);
        if (grabbedKeys.contains(keys)) {
            grabIds_.insert(name, grabbedKeys.value(keys));
            continue;
        }
        const auto keysym = KeyCodeMap::keysym(current->carbonKeyCode);
        QString error;
        std::optional<int> id;
        if (!keysym)
            error = QStringLiteral("This key cannot be used as a global shortcut.");
        else
            id = grabber().grab(*keysym, KeyCodeMap::xModifiers(current->carbonModifiers), handlers_.value(name),
                                &error);
        // The optional is tested, not the number, so an id of 0 counts as a grab.
        if (id) {
            grabIds_.insert(name, *id);
            grabbedKeys.insert(keys, *id);
            debugTrace(QStringLiteral("[Glintframe] hotkeys: registered name=%1 keys=%2")
                           .arg(name, KeyCodeMap::displayString(*current)));
            continue;
        }
        grabErrors_.insert(name, error);
        debugTrace(QStringLiteral("[Glintframe] hotkeys: could not register name=%1 keys=%2 reason=%3")
                       .arg(name, KeyCodeMap::displayString(*current), error));
        Q_EMIT grabFailed(name, error);
    }
}
