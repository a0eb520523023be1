#pragma once

#include <QString>

// Text measured as people read it: user-perceived characters (an emoji with its joiners, a letter with
// its combining marks, CR LF count once) and words separated by white space.
namespace GraphemeText {
qsizetype count(const QString& text);
// The first n user-perceived characters.
QString left(const QString& text, qsizetype n);
// At most maxLength characters: the text itself, or its first maxLength - 1 characters and "…".
QString truncated(const QString& text, qsizetype maxLength);
// Every run of white space (line breaks included) made one blank, none at either end.
QString collapsedWhitespace(const QString& text);
// Runs of characters between white space.
qsizetype wordCount(const QString& text);
} // namespace GraphemeText
