#pragma once

#include <QString>

// One model of a provider, as model lists and pickers show it.
struct AIModelInfo {
    QString id;
    QString name;
    QString provider;
    bool supportsVision = false;
    bool operator==(const AIModelInfo&) const = default;
};
