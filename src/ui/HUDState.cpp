/*
 * Builds the states of the status HUD and turns them into text. Each factory starts from default
 * values, sets the kind and fills the fields that belong to it. statusText() gives the line for
 * the user and description() the line for the trace; both choose by kind alone, so a field that
 * the kind does not use has no effect on either.
 */
#include "ui/HUDState.h"

HUDState HUDState::analyzing(const QString& actionName, const QString& icon, const QString& model) {
    HUDState s;
    s.kind = Kind::analyzing;
    s.actionName = actionName;
    s.icon = icon;
    s.model = model;
    return s;
}

HUDState HUDState::extractingText(const QString& actionName, const QString& icon, const QString& model) {
    // analyzing() fills the three fields the two kinds share. It also sets its own kind, so the
    // kind must be replaced after the call, here and in generating().
    HUDState s = analyzing(actionName, icon, model);
    s.kind = Kind::extractingText;
    return s;
}

HUDState HUDState::uploading(const QString& name) {
    HUDState s;
    s.kind = Kind::uploading;
    s.actionName = name;
    return s;
}

HUDState HUDState::generating(const QString& actionName, const QString& icon, const QString& model,
                              const std::optional<QString>& preview, int tokenCount) {
    HUDState s = analyzing(actionName, icon, model);
    s.kind = Kind::generating;
    s.preview = preview;
    s.tokenCount = tokenCount;
    return s;
}

HUDState HUDState::success(const QString& actionName, const QString& message, const std::optional<QString>& preview,
                           bool canInspect) {
    HUDState s;
    s.kind = Kind::success;
    s.actionName = actionName;
    s.message = message;
    s.preview = preview;
    s.canInspect = canInspect;
    return s;
}

// There is no action name for a saved file: actionName stays empty and description() does not
// print it.
HUDState HUDState::saved(const QString& message, const QUrl& url) {
    HUDState s;
    s.kind = Kind::saved;
    s.message = message;
    s.url = url;
    return s;
}

HUDState HUDState::shared(const QString& actionName, const QString& message, const QUrl& url) {
    HUDState s;
    s.kind = Kind::shared;
    s.actionName = actionName;
    s.message = message;
    s.url = url;
    return s;
}

HUDState HUDState::error(const QString& actionName, const QString& message, bool canOpenSettings) {
    HUDState s;
    s.kind = Kind::error;
    s.actionName = actionName;
    s.message = message;
    s.canOpenSettings = canOpenSettings;
    return s;
}

QString HUDState::statusText() const {
    // While work goes on, a notice from the provider ("Reconnecting… 2/5") says more than the progress.
    const bool working = kind == Kind::analyzing || kind == Kind::extractingText || kind == Kind::generating;
    // The factories of these three kinds leave message empty, so a notice has to be set on the
    // finished state. Uploading is not among them and keeps its fixed line whatever message holds.
    if (working && !message.isEmpty())
        return message;
    switch (kind) {
    case Kind::analyzing:
        return QStringLiteral("Analyzing screenshot…");
    case Kind::extractingText:
        return QStringLiteral("Extracting text…");
    case Kind::uploading:
        return QStringLiteral("Uploading screenshot…");
    case Kind::generating:
        // A count of 0 or less shows no number; from 1 on it is shown, so 120 gives "Generating…
        // (120 chars)".
        return tokenCount < 1 ? QStringLiteral("Generating response…")
                              : QStringLiteral("Generating… (%1 chars)").arg(tokenCount);
    // The four outcomes show their message as it is, even when it is empty. A kind added to the
    // enum also lands here unless it gets its own case.
    default:
        return message;
    }
}

QString HUDState::description() const {
    auto q = [](const QString& s) -> QString { return QLatin1Char('"') + s + QLatin1Char('"'); };
    switch (kind) {
    case Kind::analyzing:
    case Kind::extractingText:
        // One arg() call fills all the places in a single pass, so a "%2" inside an action name
        // stays as typed.
        return QStringLiteral("%1(actionName: %2, icon: %3, model: %4)")
            .arg(kind == Kind::analyzing ? QStringLiteral("analyzing") : QStringLiteral("extractingText"),
                 q(actionName), q(icon), q(model));
    case Kind::uploading:
        return QStringLiteral("uploading(name: %1)").arg(q(actionName));
    // The preview is left out here and under success, which keeps its text out of the trace.
    case Kind::generating:
        return QStringLiteral("generating(actionName: %1, icon: %2, model: %3, tokenCount: %4)")
            .arg(q(actionName), q(icon), q(model))
            .arg(tokenCount);
    case Kind::success:
        return QStringLiteral("success(actionName: %1, message: %2, canInspect: %3)")
            .arg(q(actionName), q(message), canInspect ? QStringLiteral("true") : QStringLiteral("false"));
    case Kind::saved:
        return QStringLiteral("saved(message: %1, url: %2)").arg(q(message), url.toString());
    case Kind::shared:
        return QStringLiteral("shared(actionName: %1, message: %2, url: %3)")
            .arg(q(actionName), q(message), url.toString());
    case Kind::error:
        return QStringLiteral("error(actionName: %1, message: %2, canOpenSettings: %3)")
            .arg(q(actionName), q(message), canOpenSettings ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Reached only with a value outside the enum. Without a default case, a compiler can warn when
    // a new kind is not handled above.
    return {};
}
