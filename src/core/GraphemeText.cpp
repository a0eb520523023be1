/*
 * Measures and cuts text in two ways: the functions about characters step a grapheme boundary
 * finder, those about words test each QChar for white space, and truncated builds on count and
 * left.
 */
#include "core/GraphemeText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace GraphemeText {
qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString left(const QString& text, qsizetype n) {
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    // The finder gives -1 past the end. With three characters, n = 3 stops on the last boundary,
    // while n = 5 runs out and returns the whole text.
    while (seen < n && (position = finder.toNextBoundary()) != -1)
        ++seen;
    return position == -1 ? text : text.left(position);
}

QString truncated(const QString& text, qsizetype maxLength) {
    if (count(text) <= maxLength)
        return text;
    return left(text, maxLength - 1) + QChar(0x2026);
}

QString collapsedWhitespace(const QString& text) {
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // Taking the word leaves it empty, so further blanks in the same run add nothing.
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words.join(QLatin1Char(' '));
}

qsizetype wordCount(const QString& text) {
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}
} // namespace GraphemeText
