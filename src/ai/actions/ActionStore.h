#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The user's stored AI actions. Only the count is read by the shell.
struct AIAction {
    QString id;
    QString name;
};

class ActionStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* actionsDidChangeNotification = "glintframe_actions_did_change";
    static ActionStore& shared();
    const QList<AIAction>& actions() const { return actions_; }

private:
    ActionStore() = default;
    QList<AIAction> actions_;
};
