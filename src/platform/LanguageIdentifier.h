#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

// The language of a text, as a BCP-47 code ("en", "de", "zh-Hans", "he"), from CLD2. Only answers the
// detector is sure of count; too little text, text that is not UTF-8 or an unsure guess give none.
namespace LanguageIdentifier {
inline constexpr int minimumCharacters = 20;
inline constexpr int examinedCharacters = 2000;
inline constexpr int thumbnailSide = 1024;

std::optional<QString> identify(const QString& text);
// The raw bytes must be valid UTF-8; anything else gives none rather than a guess.
std::optional<QString> identifyUTF8(const QByteArray& utf8);
// The language of the text in a screenshot: fast recognition on a thumbnail of at most 1024 pixels.
// Slow: call it off the UI thread. None on every failure.
std::optional<QString> identifyImage(const QImage& image);
} // namespace LanguageIdentifier
