#pragma once

#include "ai/providers/AIModelInfo.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class Clipboard;
class QWidget;

// Small helpers the chat window, the ask panel and the capture library share.
namespace ChatDisplayHelpers {
// The clipboard type under which a chat message's PNG is copied; only this program reads it back.
QString chatMessageImagePasteboardType();

// A readable name for a model id the model list does not name ("openai/gpt-4o-mini" → "GPT 4o Mini").
QString chatModelDisplayName(const QString& modelID);
// Whether the provider's model list (the cached one when none is given) marks the model as reading
// images. Provider ids are compared exactly.
bool chatModelSupportsVision(const QString& providerID, const QString& modelID,
                             const std::optional<QList<AIModelInfo>>& models);

// Text (with the image under our own type), or the image alone as an image other programs can paste;
// nothing at all leaves the clipboard cleared.
void copyChatMessageToPasteboard(const QString& text, const std::optional<QByteArray>& imagePNG, Clipboard& clipboard);

// The PNG bytes of an image; none for a null image.
std::optional<QByteArray> makeChatPNGData(const QImage& image);

// The question before something is deleted for good. With allowsSuppression the user may tick "Do not
// show this again", which is stored only when they also confirm; while it is stored, nothing is asked.
struct DeletionAlert {
    QString message;
    QString informativeText;
    QString confirmTitle;
    bool allowsSuppression = false;
};
struct DeletionAnswer {
    bool confirmed = false;
    bool suppressionTicked = false;
};
bool confirmDestructiveDeletion(const QString& message, const QString& informativeText, const QString& confirmTitle,
                                bool allowsSuppression, QWidget* parent = nullptr);
// Tests answer the alert instead of a user; an empty function restores the modal alert.
void setDeletionAlertRunnerForTesting(std::function<DeletionAnswer(const DeletionAlert&)> runner);
} // namespace ChatDisplayHelpers
