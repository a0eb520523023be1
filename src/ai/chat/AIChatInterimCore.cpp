/*
 * Free functions that prepare what a chat needs before and between requests: a provider and model,
 * a context for a new or stored chat, the messages to send, short texts for lists, and one image
 * made out of several. Most results depend on the arguments alone. The exceptions are
 * makeDefaultChatContext and chatModelSupportsVision, which consult the shared model service, and
 * confirmDestructiveDeletion, which reads and may change a preference.
 */
#include "ai/chat/AIChatInterimCore.h"

#include "ai/providers/AIProviderFactory.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/models/ModelService.h"
#include "core/AppPreferences.h"
#include "platform/ImageCodec.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <cmath>

namespace AIChatCore {
namespace {
// Line breaks and tabs count as blanks too, so titles and previews come out as a single line.
QString collapsed(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().replace(blanks, QStringLiteral(" "));
}

// More than limit user-perceived characters: the first limit − 1 and "…".
QString cut(const QString& text, int limit) {
    // Counting by grapheme keeps an emoji or an accented letter made of several code units from
    // being split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype keepEnd = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit - 1)
            keepEnd = finder.position();
        // With limit 46, a text of 46 characters is returned whole, while one of 47 becomes its
        // first 45 plus the ellipsis. The scan stops here, so a long message is not walked to its
        // end.
        if (count > limit)
            return text.left(keepEnd) + QStringLiteral("…");
    }
    return text;
}
} // namespace

std::shared_ptr<AIProvider> makeProvider(const QString& providerID) {
    const auto id = AIProviders::fromRawValue(providerID);
    // An id that is not recognised falls back to the glintframe provider instead of failing.
    return AIProviderFactory::makeProvider(id.value_or(AIProviderID::glintframe));
}

// Tries the stored model, then the favourites in their order, then the first model of the list. An
// unavailable provider yields none, even when a model is stored.
std::optional<QString> resolveChatModelID(const std::optional<QString>& storedID, const QList<AIModelInfo>& models,
                                          const QStringList& favorites, bool requiresVision, bool isAvailable) {
    if (!isAvailable)
        return std::nullopt;
    QList<AIModelInfo> candidates;
    for (const AIModelInfo& model : models)
        if (!requiresVision || model.isVisionCapable)
            candidates.append(model);
    // Looks among the candidates only, so a stored or favourite model without vision is passed
    // over when vision is required.
    auto has = [&](const QString& id) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const AIModelInfo& m) { return m.id == id; });
    };
    if (storedID) {
        const QString trimmed = storedID->trimmed();
        if (!trimmed.isEmpty() && has(trimmed))
            return trimmed;
    }
    for (const QString& favorite : favorites)
        if (has(favorite))
            return favorite;
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first().id;
}

std::tuple<AIChatContext, std::optional<AIChatSession>, std::optional<QList<AIChatMessage>>>
makeDefaultChatContext(const AIChatContext* given) {
    if (given)
        return {*given, std::nullopt, std::nullopt};
    AIChatContext context;
    context.actionName = QStringLiteral("New Chat");
    context.actionIcon = QStringLiteral("sparkles");
    context.providerID =
        UserDefaults::standard().stringValue(QStringLiteral("active_ai_provider")).value_or(QStringLiteral("glintframe"));
    context.provider = makeProvider(context.providerID);
    // The model stays empty when the id is unknown, the provider is not configured or enabled, or
    // no model is cached.
    if (const auto id = AIProviders::fromRawValue(context.providerID)) {
        ModelService& models = ModelService::shared();
        const auto chosen =
            resolveChatModelID(models.selectedChatModelID(*id), models.cachedModels(*id), models.favoriteModelIDs(*id),
                               false, AIProviders::isConfigured(*id) && AIProviders::isEnabled(*id));
        context.model = chosen.value_or(QString());
        // Saves the result back, so a fallback to a favourite or to the first model becomes the
        // selection from now on.
        if (!context.model.isEmpty())
            models.setSelectedChatModelID(context.model, *id);
    }
    // An empty list marks a chat known to have no messages; the absent list returned for a given
    // context means none were built yet.
    return {context, std::nullopt, QList<AIChatMessage>{}};
}

AIChatContext makeChatContextFromSession(const AIChatSession& session, const QList<AIChatMessage>& messages,
                                         const std::optional<QString>& captureSessionID) {
    AIChatContext context;
    context.actionName = session.actionName;
    context.actionIcon = session.actionIcon;
    context.model = session.model;
    context.originalPrompt = session.originalPrompt;
    context.providerID = session.providerID;
    context.provider = makeProvider(session.providerID);
    for (const AIChatMessage& message : messages)
        if (message.role == AIChatRole::assistant) {
            context.initialResponse = message.text;
            break;
        }
    // The first image counts whichever side sent it, and need not belong to the message before the
    // first answer.
    for (const AIChatMessage& message : messages)
        if (message.imagePNG) {
            context.imagePNG = message.imagePNG;
            break;
        }
    context.captureSessionID = captureSessionID;
    return context;
}

QList<AIChatMessage> makeInitialChatTranscript(const AIChatContext& context) {
    // Without an answer there is no exchange to show, so the question is left out as well.
    if (context.initialResponse.trimmed().isEmpty())
        return {};
    AIChatMessage question;
    question.role = AIChatRole::user;
    question.text = context.originalPrompt;
    question.imagePNG = context.imagePNG;
    // Carries the context's choice over to the message, where makeFollowUpProviderMessages reads
    // it when picking the image to send.
    question.includesImageInRequest = context.includesContextImageInRequests;
    AIChatMessage answer;
    answer.role = AIChatRole::assistant;
    answer.text = context.initialResponse;
    answer.includesImageInRequest = true;
    return {question, answer};
}

QList<AIProviderMessage> makeFollowUpProviderMessages(const AIChatContext&, const QList<AIChatMessage>& messages) {
    // Only the latest image allowed in requests goes with them.
    int imageIndex = -1;
    // Searches from the end and stops at the first match. If messages 0 and 2 both have allowed
    // images, 2 keeps its image and 0 is sent as text alone.
    for (int i = messages.size() - 1; i >= 0 && imageIndex < 0; --i)
        if (messages[i].imagePNG && messages[i].includesImageInRequest)
            imageIndex = i;
    QList<AIProviderMessage> result;
    for (int i = 0; i < messages.size(); ++i) {
        const AIChatMessage& message = messages[i];
        // A blank message is dropped unless it carries the chosen image, which would otherwise be
        // lost with it.
        if (message.text.trimmed().isEmpty() && i != imageIndex)
            continue;
        AIProviderMessage out;
        out.role = message.role == AIChatRole::user ? AIProviderMessageRole::user : AIProviderMessageRole::assistant;
        out.text = message.text;
        if (i == imageIndex)
            out.imagePNG = message.imagePNG;
        result.append(out);
    }
    return result;
}

QString makeChatTitle(const QString& text) {
    return cut(collapsed(text), 46);
}

QString makeChatPreview(const QList<AIChatMessage>& messages) {
    // The newest message with visible text supplies the preview; blank ones, such as a picture
    // sent alone, are skipped.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (!it->text.trimmed().isEmpty())
            return cut(collapsed(it->text), 90);
    return {};
}

std::optional<QByteArray> combineChatAttachmentImages(const QList<QByteArray>& images) {
    if (images.isEmpty())
        return std::nullopt;
    // A single image is handed back byte for byte, with no decoding or check of its format.
    if (images.size() == 1)
        return images.first();
    QList<QImage> decoded;
    for (const QByteArray& bytes : images) {
        QImage image = ImageCodec::decodeBytes(bytes, 1600);
        // One unreadable image gives up the whole sheet rather than silently leaving a picture
        // out.
        if (image.isNull())
            return std::nullopt;
        decoded.append(image);
    }
    // A grid as near to square as possible: five images give three columns and two rows, with the
    // last cell left white.
    const int columns = int(std::ceil(std::sqrt(double(decoded.size()))));
    const int rows = int(std::ceil(double(decoded.size()) / columns));
    int cell = 0;
    for (const QImage& image : decoded)
        cell = std::max({cell, image.width(), image.height()});
    cell = std::min(cell, 1600);
    // Four bytes per pixel, computed in 64 bits and checked before the sheet is allocated. Nine
    // images in cells of 1600 make 4800 × 4800 pixels, or 92,160,000 bytes.
    const qint64 bytes = qint64(cell) * columns * qint64(cell) * rows * 4;
    if (bytes > qint64(ImageCodec::kAllocationLimitMB) * 1024 * 1024)
        return std::nullopt;
    QImage sheet(cell * columns, cell * rows, QImage::Format_ARGB32_Premultiplied);
    if (sheet.isNull())
        return std::nullopt;
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < decoded.size(); ++i) {
        const QImage scaled = decoded[i].scaled(cell, cell, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Column and row come from the index, and half the spare room centres the image. With
        // three columns, image 4 goes to column 1, row 1; if it is 1600 × 800 in a cell of 1600,
        // it sits 400 pixels down.
        const QPoint origin((i % columns) * cell + (cell - scaled.width()) / 2,
                            (i / columns) * cell + (cell - scaled.height()) / 2);
        painter.drawImage(origin, scaled);
    }
    // Painting has to be finished before the sheet is read for encoding.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!sheet.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

bool chatModelSupportsVision(const QString& providerID, const QString& model,
                             const std::optional<QList<AIModelInfo>>& models) {
    const auto id = AIProviders::fromRawValue(providerID);
    if (!id)
        return false;
    // A list passed in replaces the cached one even when it is empty. A model missing from the
    // list counts as having no vision.
    const QList<AIModelInfo> list = models ? *models : ModelService::shared().cachedModels(*id);
    for (const AIModelInfo& info : list)
        if (info.id == model)
            return info.isVisionCapable;
    return false;
}

QString chatModelDisplayName(const QString& model) {
    const qsizetype slash = model.lastIndexOf(QLatin1Char('/'));
    // Keeps what follows the last slash, so "a/b/c" is shown as "c".
    return slash >= 0 ? model.mid(slash + 1) : model;
}

bool confirmDestructiveDeletion(QWidget* parent, const QString& message, const QString& informative,
                                const QString& confirmTitle) {
    // With the question turned off, the deletion counts as confirmed and no dialog appears.
    if (!AppPreferences::historyDeleteConfirmationEnabled())
        return true;
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
    box.setInformativeText(informative);
    QPushButton* confirm = box.addButton(confirmTitle, QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    auto* suppress = new QCheckBox(QStringLiteral("Do not show this again"), &box);
    box.setCheckBox(suppress);
    box.exec();
    const bool confirmed = box.clickedButton() == confirm;
    // The checkbox counts only together with a confirmation; ticking it and then cancelling keeps
    // the question on.
    if (confirmed && suppress->isChecked())
        AppPreferences::defaults().setValue(QString::fromLatin1(AppPreferences::historyDeleteConfirmationEnabledKey),
                                            false);
    return confirmed;
}
} // namespace AIChatCore
