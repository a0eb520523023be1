#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A stored instruction that a provider runs on a fresh capture. Provider and model may be left unset
// (the caller's choice then applies); the shortcut is the digit the store assigns by position.
struct AIAction {
    QString id;
    QString name;
    QString icon;
    QString prompt;
    std::optional<QString> provider;
    std::optional<QString> model;
    std::optional<int> shortcut;
    bool isBuiltIn = false;
    bool useVisionOCR = false; // send the recognised text instead of the image

    bool operator==(const AIAction&) const = default;

    // One JSON object: "provider" only when present, "model" and "shortcut" as null when absent.
    QJsonObject toJson() const;
    // None when a required key ("id", "name", "icon") is missing or a value has the wrong type. A blank
    // prompt of a built-in id becomes the built-in prompt.
    static std::optional<AIAction> fromJson(const QJsonValue& value);
};

// The built-in actions and how a prompt is made from an action and the text read on the capture.
namespace ActionEngine {
const QList<AIAction>& builtInActions();
// Blank: nothing left after trimming white space and line breaks.
bool isBlank(const QString& text);
// The action with a blank prompt replaced by the built-in prompt of the same id, when there is one.
AIAction normalized(AIAction action);
// "{ocr}" and "{text}" are replaced by the context in one pass (a "{text}" inside the context stays as
// it is); without either variable a non-empty context follows "\n\nScreenshot context:\n".
QString composePrompt(const AIAction& action, const std::optional<QString>& contextText);

// A list as one compact JSON array.
QByteArray encode(const QList<AIAction>& actions);
// Each element on its own: unreadable elements are left out and counted. None when the bytes are not
// a JSON array at all.
struct DecodedActions {
    QList<AIAction> actions;
    int unreadable = 0;
};
std::optional<DecodedActions> decode(const QByteArray& bytes);
} // namespace ActionEngine
