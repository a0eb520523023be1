/*
 * Narrows each input down to UTF-8 bytes for CLD2: an image becomes text through recognition, text
 * is cut to its opening part, and identifyUTF8 judges the bytes. A stage whose own check fails
 * ends the search with no answer.
 */
#include "platform/LanguageIdentifier.h"

#include "platform/TextRecognizer.h"

#include <cld2/public/compact_lang_det.h>

namespace LanguageIdentifier {
namespace {
// CLD2 answers with its own codes; the rest of the program speaks BCP-47.
QString toBCP47(const QString& code) {
    // The traditional script has its own CLD2 code, which passes through unchanged.
    if (code == QLatin1String("zh"))
        return QStringLiteral("zh-Hans");
    if (code == QLatin1String("iw"))
        return QStringLiteral("he");
    if (code == QLatin1String("in"))
        return QStringLiteral("id");
    if (code == QLatin1String("jw"))
        return QStringLiteral("jv");
    return code;
}
} // namespace

std::optional<QString> identifyUTF8(const QByteArray& utf8) {
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language language =
        CLD2::DetectLanguageCheckUTF8(utf8.constData(), int(utf8.size()), true, &reliable, &validPrefix);
    // The valid prefix ends at the first malformed sequence, so a single bad byte rejects the
    // whole input.
    if (validPrefix < utf8.size() || !reliable || language == CLD2::UNKNOWN_LANGUAGE)
        return std::nullopt;
    const QString code = QString::fromLatin1(CLD2::LanguageCode(language));
    if (code.isEmpty() || code == QLatin1String("un"))
        return std::nullopt;
    return toBCP47(code);
}

std::optional<QString> identify(const QString& text) {
    // Surrounding blanks do not count: 19 letters padded with spaces give none.
    if (text.trimmed().size() < minimumCharacters)
        return std::nullopt;
    return identifyUTF8(text.left(examinedCharacters).toUtf8());
}

std::optional<QString> identifyImage(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    // A 4096 x 2048 image shrinks to 1024 x 512; smaller ones are never enlarged.
    const QImage thumbnail =
        std::max(image.width(), image.height()) > thumbnailSide
            ? image.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    QString text;
    try {
        text = TextRecognizer::recognize(thumbnail, TextRecognizer::Mode::fast);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return identify(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' ')));
}
} // namespace LanguageIdentifier
