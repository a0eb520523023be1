/*
 * Keeps the ordered list of AI actions in memory and mirrors it to the user defaults as encoded
 * bytes. Loading fills the list, or takes the built-in actions when nothing usable is stored. The
 * mutators edit the list and then go through save, which renumbers the shortcuts, writes the bytes
 * and posts the notification.
 */
#include "ai/actions/ActionStore.h"

#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QUuid>

ActionStore& ActionStore::shared() {
    static ActionStore* store = new ActionStore; // lives for the whole run
    return *store;
}

ActionStore::ActionStore(UserDefaults* defaults, QString storageKey, QObject* parent)
    : QObject(parent), defaults_(defaults), storageKey_(std::move(storageKey)) {
    load();
}

UserDefaults& ActionStore::defaults() const {
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

void ActionStore::load() {
    const QByteArray bytes = defaults().dataValue(storageKey_);
    const std::optional<ActionEngine::DecodedActions> decoded =
        bytes.isEmpty() ? std::nullopt : ActionEngine::decode(bytes);
    unreadableBytes_.clear();
    if (!bytes.isEmpty() && (!decoded || decoded->unreadable > 0)) {
        // Keep what could not be read, so that the next save does not destroy the user's only copy.
        unreadableBytes_ = bytes;
        debugTrace(QStringLiteral("[Glintframe] actions: %1 stored action(s) unreadable, %2 kept")
                       .arg(decoded ? decoded->unreadable : -1)
                       .arg(decoded ? decoded->actions.size() : 0));
    }
    // Stored bytes that decode to no actions count as nothing stored, so an emptied list comes
    // back as the built-ins at the next load.
    actions_ = decoded && !decoded->actions.isEmpty() ? decoded->actions : ActionEngine::builtInActions();
    renumberShortcuts();
}

void ActionStore::renumberShortcuts() {
    for (int i = 0; i < actions_.size(); ++i)
        actions_[i].shortcut = i <= 8 ? std::optional<int>(i + 1) : std::nullopt;
}

void ActionStore::save() {
    renumberShortcuts();
    if (!unreadableBytes_.isEmpty()) {
        // Goes to its own key before the main key is overwritten. The exchange empties the member,
        // so later saves leave that copy alone unless another load meets unreadable bytes.
        defaults().setValue(unreadableKey(storageKey_), std::exchange(unreadableBytes_, QByteArray()));
    }
    defaults().setValue(storageKey_, ActionEngine::encode(actions_));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(actionsDidChangeNotification), this);
}

// An unknown id changes nothing, and then nothing is saved or posted.
void ActionStore::update(const AIAction& action) {
    for (AIAction& existing : actions_)
        if (existing.id == action.id) {
            existing = action;
            save();
            return;
        }
}

void ActionStore::add(AIAction action) {
    const bool taken =
        std::any_of(actions_.cbegin(), actions_.cend(), [&](const AIAction& a) { return a.id == action.id; });
    if (taken)
        action.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    actions_.append(action);
    save();
}

void ActionStore::remove(const QString& id) {
    actions_.removeIf([&](const AIAction& a) { return a.id == id; });
    save();
}

void ActionStore::move(int from, int to) {
    if (from < 0 || from >= actions_.size())
        return;
    // Taking the action out shifts everything behind it down by one. With four actions, moving 0
    // to 4 becomes index 3, the last place.
    if (from < to)
        --to;
    if (to < 0 || to >= actions_.size())
        return;
    actions_.move(from, to);
    save();
}

void ActionStore::resetToBuiltIns() {
    actions_ = ActionEngine::builtInActions();
    save();
}
