#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// What the status HUD shows. Every case carries its own payload; fields that a case does not use stay
// empty. Two states are equal when the case and every payload value are equal.
struct HUDState {
    enum class Kind { analyzing, extractingText, uploading, generating, success, saved, shared, error };

    Kind kind = Kind::analyzing;
    QString actionName; // also the `name` of uploading
    QString icon;
    QString model;
    std::optional<QString> preview; // carried, never shown
    int tokenCount = 0;
    QString message; // also, while work goes on, a notice shown in place of the progress line
    QUrl url;
    bool canInspect = false;
    bool canOpenSettings = false;

    static HUDState analyzing(const QString& actionName, const QString& icon, const QString& model);
    static HUDState extractingText(const QString& actionName, const QString& icon, const QString& model);
    static HUDState uploading(const QString& name);
    static HUDState generating(const QString& actionName, const QString& icon, const QString& model,
                               const std::optional<QString>& preview, int tokenCount);
    static HUDState success(const QString& actionName, const QString& message, const std::optional<QString>& preview,
                            bool canInspect);
    static HUDState saved(const QString& message, const QUrl& url);
    static HUDState shared(const QString& actionName, const QString& message, const QUrl& url);
    static HUDState error(const QString& actionName, const QString& message, bool canOpenSettings);

    // The status line of the pill for this state.
    QString statusText() const;
    // Readable case name and payload, for the trace; the prompt-free payload only.
    QString description() const;

    bool operator==(const HUDState&) const = default;
};
