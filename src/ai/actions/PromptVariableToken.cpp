/*
 * Converts prompts between plain text with the variables spelled out and a QTextDocument in which
 * each variable is one object character whose format carries the spelling. Both ways of loading go
 * through insertPromptText, which tags what it inserts; plainPromptText reads that tag back, so
 * the two must agree on variableProperty. removingPromptVariables works on plain strings and
 * shares only the variable list.
 */
#include "ai/actions/PromptVariableToken.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace PromptVariableToken {
namespace {
const QStringList& variables() {
    static const QStringList list{QStringLiteral("{ocr}"), QStringLiteral("{text}")};
    return list;
}
} // namespace

// Lower-casing here is what makes the round trip normalise: "{OCR}" in a prompt comes back from
// plainPromptText as "{ocr}".
QTextCharFormat tokenFormat(const QString& variable) {
    QTextCharFormat format;
    format.setObjectType(QTextFormat::UserObject + 1);
    format.setProperty(variableProperty, variable.toLower());
    return format;
}

void setPromptText(QTextDocument* document, const QString& prompt, const QTextCharFormat& promptFormat) {
    document->clear();
    QTextCursor cursor(document);
    insertPromptText(cursor, prompt, promptFormat);
}

void insertPromptText(QTextCursor& cursor, const QString& prompt, const QTextCharFormat& promptFormat) {
    // The block makes the removal and all insertions one undo step; the loop leaves by break, not
    // return, so endEditBlock is still reached.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    qsizetype p = 0;
    while (p < prompt.size()) {
        qsizetype first = -1;
        qsizetype length = 0;
        // Takes the earliest match of either variable at or after p. In "a {text} {ocr}" the list
        // finds {ocr} at 9 first, then {text} at 2 wins: "a " goes in as text, then a token, and p
        // moves to 8.
        for (const QString& variable : variables()) {
            const qsizetype at = prompt.indexOf(variable, p, Qt::CaseInsensitive);
            if (at >= 0 && (first < 0 || at < first)) {
                first = at;
                length = variable.size();
            }
        }
        if (first < 0) {
            cursor.insertText(prompt.mid(p), promptFormat);
            break;
        }
        if (first > p)
            cursor.insertText(prompt.mid(p, first - p), promptFormat);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), tokenFormat(prompt.mid(first, length)));
        p = first + length;
    }
    // Text typed next to the last token takes the prompt format, not the token's.
    cursor.setCharFormat(promptFormat);
    cursor.endEditBlock();
}

QString plainPromptText(const QTextDocument* document) {
    QString result;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            result += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QVariant variable = fragment.charFormat().property(variableProperty);
            // Ordinary text lacks the property and yields an invalid QVariant, so it falls through
            // to the else branch.
            if (variable.typeId() == QMetaType::QString) {
                // A run of several tokens with equal formats holds one object character per token.
                for (qsizetype i = 0; i < fragment.length(); ++i)
                    result += variable.toString();
            } else {
                result += fragment.text();
            }
        }
    }
    return result;
}

QString removingPromptVariables(const QString& text) {
    QString result = text;
    for (const QString& variable : variables()) {
        // Searches from 0 again after each removal, because closing the gap can form the variable
        // anew: "{te{text}xt}" becomes "{text}", which goes in the next pass. Each pass shortens
        // the string, so the loop ends.
        for (qsizetype at = result.indexOf(variable, 0, Qt::CaseInsensitive); at >= 0;
             at = result.indexOf(variable, 0, Qt::CaseInsensitive)) {
            qsizetype start = at;
            qsizetype length = variable.size();
            // Takes one white space at most, so the neighbours stay apart: "a {ocr} b" becomes "a
            // b", and "a {ocr}" becomes "a".
            if (at + length < result.size() && result[at + length].isSpace())
                ++length;
            else if (at > 0 && result[at - 1].isSpace())
                --start, ++length;
            result.remove(start, length);
        }
    }
    return result;
}
} // namespace PromptVariableToken
