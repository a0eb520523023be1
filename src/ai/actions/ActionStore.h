#pragma once

#include "ai/actions/AIAction.h"

#include <QList>
#include <QObject>
#include <QString>

class UserDefaults;

// The user's ordered AI actions, the one list every part of the program reads. Digits 1–9 follow the
// position; every change saves the list (JSON bytes) and posts actionsDidChangeNotification once.
// Main thread only.
class ActionStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* actionsDidChangeNotification = "glintframe_actions_did_change";
    static constexpr const char* defaultStorageKey = "glintframe_actions_v1";
    // Where stored bytes that could not be read in full are kept before the first save replaces them.
    static QString unreadableKey(const QString& storageKey) { return storageKey + QStringLiteral(".unreadable"); }

    static ActionStore& shared();
    // A store over the given defaults (the standard ones at the time of each access when null).
    explicit ActionStore(UserDefaults* defaults = nullptr, QString storageKey = QString::fromLatin1(defaultStorageKey),
                         QObject* parent = nullptr);

    const QList<AIAction>& actions() const { return actions_; }

    void load();
    void save();
    void update(const AIAction& action);
    // A taken id is replaced by a fresh UUID; nothing is ever replaced.
    void add(AIAction action);
    void remove(const QString& id);
    // to is an insertion point in the list before the move (0 … count).
    void move(int from, int to);
    void resetToBuiltIns();

private:
    UserDefaults& defaults() const;
    void renumberShortcuts();

    UserDefaults* defaults_;
    QString storageKey_;
    QList<AIAction> actions_;
    // The stored bytes when some of them could not be read; kept aside at the first save.
    QByteArray unreadableBytes_;
};
