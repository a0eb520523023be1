/*
 * Turns model ids into labels, checks whether a model accepts images, puts messages on the
 * clipboard and asks before deletions. The deletion question goes to a replaceable runner if one
 * is set, otherwise to a modal box, and both return the same answer type. The clipboard path
 * encodes images through the PNG helper here.
 */
#include "ai/chat/ChatDisplayHelpers.h"

#include "ai/providers/AIProviderID.h"
#include "ai/providers/models/ModelService.h"
#include "core/AppPreferences.h"
#include "platform/Clipboard.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <algorithm>

namespace ChatDisplayHelpers {
namespace {
// Holds the one runner shared by the whole process. It starts empty, which is how
// confirmDestructiveDeletion knows to show the real box.
std::function<DeletionAnswer(const DeletionAlert&)>& alertRunner() {
    static std::function<DeletionAnswer(const DeletionAlert&)> runner;
    return runner;
}

DeletionAnswer runModalAlert(const DeletionAlert& alert, QWidget* parent) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    // Plain text keeps any markup characters in the message literal.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    QPushButton* confirm = box.addButton(alert.confirmTitle, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // A deletion is never what Return does.
    confirm->setAutoDefault(false);
    box.setDefaultButton(cancel);
    QCheckBox* suppression = nullptr;
    if (alert.allowsSuppression) {
        suppression = new QCheckBox(QStringLiteral("Do not show this again"));
        // The box takes ownership of the checkbox, so the pointer stays valid until this function
        // returns.
        box.setCheckBox(suppression);
    }
    box.exec();
    // Only a click on the confirm button counts as consent; Cancel or Escape gives false. Without
    // a checkbox the second value is false.
    return {box.clickedButton() == confirm, suppression && suppression->isChecked()};
}
} // namespace

QString chatMessageImagePasteboardType() {
    return QStringLiteral("com.glintframe.ai-chat-message-image-png");
}

// Table entries match anywhere in the id, ignoring case, and the first match wins. Other ids lose
// everything up to the last slash, then have dashes and underscores turned into spaces:
// "acme/gpt-oss_mini" becomes "GPT OSS Mini".
QString chatModelDisplayName(const QString& modelID) {
    static const std::pair<const char*, const char*> known[] = {
        {"gemini-3.7-flash", "Gemini 3.7 Flash"},   {"gemini-3-7-flash", "Gemini 3.7 Flash"},
        {"gemini-2.5-flash", "Gemini 2.5 Flash"},   {"gemini-2-5-flash", "Gemini 2.5 Flash"},
        {"gemini-2.5-pro", "Gemini 2.5 Pro"},       {"claude-3.5-sonnet", "Claude 3.5 Sonnet"},
        {"claude-3-5-sonnet", "Claude 3.5 Sonnet"},
    };
    static const QStringList capitalWords{"gpt", "ai", "llm", "vl", "oss", "r1", "o1", "o3", "o4"};
    const QString id = modelID.trimmed();
    for (const auto& [part, name] : known)
        if (id.contains(QLatin1String(part), Qt::CaseInsensitive))
            return QString::fromUtf8(name);
    const QStringList pieces = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString last = pieces.isEmpty() ? id : pieces.last();
    last.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words = last.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Empty parts were skipped in the split, so each word has a first character to index.
    for (QString& word : words) {
        if (capitalWords.contains(word.toLower()))
            word = word.toUpper();
        else
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

bool chatModelSupportsVision(const QString& providerID, const QString& modelID,
                             const std::optional<QList<AIModelInfo>>& models) {
    const std::optional<AIProviderID> provider = AIProviders::fromRawValue(providerID);
    if (!provider)
        return false;
    // A list passed in is used even when empty; the cache is read only when none is given. The id
    // must then match exactly, including case.
    const QList<AIModelInfo> list = models ? *models : ModelService::shared().cachedModels(*provider);
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const AIModelInfo& m) { return m.id == modelID && m.isVisionCapable; });
}

// With text present, the image goes under the app's own type with its bytes unchanged, beside the
// plain text. An image alone is decoded and encoded again as image/png. If nothing qualifies,
// setEntries still runs with an empty list.
void copyChatMessageToPasteboard(const QString& text, const std::optional<QByteArray>& imagePNG, Clipboard& clipboard) {
    QList<ClipboardEntry> entries;
    if (!text.isEmpty()) {
        entries << ClipboardEntry{QStringLiteral("text/plain"), text.toUtf8()};
        if (imagePNG)
            entries << ClipboardEntry{chatMessageImagePasteboardType(), *imagePNG};
    } else if (imagePNG) {
        if (const std::optional<QByteArray> png = makeChatPNGData(QImage::fromData(*imagePNG)))
            entries << ClipboardEntry{QStringLiteral("image/png"), *png};
    }
    clipboard.setEntries(entries);
}

// Gives nothing for a null image or a failed encode, so callers never receive partial bytes.
std::optional<QByteArray> makeChatPNGData(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

bool confirmDestructiveDeletion(const QString& message, const QString& informativeText, const QString& confirmTitle,
                                bool allowsSuppression, QWidget* parent) {
    // The saved preference can skip the question only for callers that allow suppression; the
    // others ask every time.
    if (allowsSuppression && !AppPreferences::historyDeleteConfirmationEnabled())
        return true;
    const DeletionAlert alert{message, informativeText, confirmTitle, allowsSuppression};
    const DeletionAnswer answer = alertRunner() ? alertRunner()(alert) : runModalAlert(alert, parent);
    // The choice is stored only along with a confirmed deletion. Ticking the box and then
    // cancelling leaves the question on for next time.
    if (allowsSuppression && answer.confirmed && answer.suppressionTicked)
        UserDefaults::standard().setValue(QString::fromLatin1(AppPreferences::historyDeleteConfirmationEnabledKey),
                                          false);
    return answer.confirmed;
}

// The runner stays in place for later calls until replaced; passing an empty function brings back
// the modal box.
void setDeletionAlertRunnerForTesting(std::function<DeletionAnswer(const DeletionAlert&)> runner) {
    alertRunner() = std::move(runner);
}
} // namespace ChatDisplayHelpers
