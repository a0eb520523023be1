#pragma once

#include "core/AIUsage.h"
#include "history/CaptureSession.h"

#include <QList>
#include <QStringList>

// What the capture library lists for one capture: its providers and usages from action records first,
// then from linked chats (duplicates kept).
struct HistorySessionSummary {
    CaptureSession session;
    QStringList providerIDs;
    QList<AIUsage> usages;
    bool hasAIWork = false;
    bool operator==(const HistorySessionSummary&) const = default;
};
