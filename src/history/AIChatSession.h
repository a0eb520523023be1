#pragma once

#include <QDateTime>
#include <QString>

// One stored AI chat (table chatSession). The caller fills every field; the store changes none.
struct AIChatSession {
    QString id;
    QString title;
    QString preview;
    QString actionName;
    QString actionIcon;
    QString providerID;
    QString model;
    QString originalPrompt;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool operator==(const AIChatSession&) const = default;
};
