#pragma once

#include "ai/actions/AIAction.h"
#include "ai/providers/AIProvider.h"
#include "ai/providers/AIProviderID.h"
#include "platform/CancellationToken.h"
#include "ui/HUDState.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HistoryStore;

// Which provider an action runs on, and why it cannot run when it cannot.
struct AIActionRoute {
    QString providerID;                   // the action's own provider (trimmed), else the active one, else the cloud
    QString analyticsLabel;               // the provider's raw id, or "other"
    std::optional<AIProviderID> provider; // read trimmed and in any case
    std::optional<QString> refusal;       // shown in the HUD with a way to Settings; nothing is sent
};

// One AI action run on a capture: the checks, the model, the text read on the image when the action
// asks for it, the streamed answer in the status HUD, the record on the capture's history session,
// and the answer card from which the user inserts, copies or continues in the chat. Every await is
// followed by a check of the delivery's token: a stopped run shows, records and reports nothing more.
// Main thread only.
namespace AIActionRun {
struct Input {
    AIAction action;
    std::optional<QByteArray> imageToSend;  // none when the recognised text is sent instead
    std::optional<QByteArray> contextImage; // the capture, for the chat, when its text was sent
    std::optional<QString> prompt;          // none: composed without context
    std::optional<QString> sessionID;
    std::optional<quint32> targetWindow; // the window that was in front when the capture started
};

// What a run uses of the rest of the program; tests replace parts of it.
struct Environment {
    std::function<const HistoryStore*()> history;
    std::function<QCoro::Task<QString>(QImage)> recognizeText;
    std::function<std::shared_ptr<AIProvider>(AIProviderID)> makeProvider;
    std::function<void(const QString& event, const QVariantMap& properties)> track;
};
Environment& environment();
void resetEnvironment();

AIActionRoute route(const AIAction& action);
// The model: the action's own, else the provider's chat choice, resolved against its model list.
QString resolveModel(const AIAction& action, const std::optional<AIProviderID>& provider, bool requiresVision);
// What the HUD says the moment an AI output is chosen, before the image exists: the action's name,
// icon and model, and "Extracting text" for an action that reads the text on the machine first.
HUDState announcement(const AIAction& action);

// The delivery's step for a capture: reads the text first for actions that send text.
QCoro::Task<> runOnCapture(QImage image, QByteArray bytes, std::optional<QString> sessionID, AIAction action,
                           std::optional<quint32> targetWindow, CancellationToken token);
QCoro::Task<> run(Input input, CancellationToken token);
} // namespace AIActionRun
