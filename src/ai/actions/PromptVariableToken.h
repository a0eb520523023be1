#pragma once

#include <QString>
#include <QTextCharFormat>

class QTextCursor;
class QTextDocument;

// A prompt's variables "{ocr}" and "{text}" as the prompt editor shows them: one object character each
// (a "Screenshot context" chip), marked with the variable it stands for. The stored prompt is always
// plain text with the variables spelled out in lower case.
namespace PromptVariableToken {
// The text property that marks a token and holds its variable.
inline constexpr int variableProperty = QTextFormat::UserProperty + 40;

// The token of a variable: the object character with the variable in the property.
QTextCharFormat tokenFormat(const QString& variable);
// Replaces the document's text with the prompt, each variable (any case) a token in lower case; plain
// text takes promptFormat.
void setPromptText(QTextDocument* document, const QString& prompt, const QTextCharFormat& promptFormat = {});
// Inserts the prompt at the cursor (replacing its selection), each variable a token, as one edit.
void insertPromptText(QTextCursor& cursor, const QString& prompt, const QTextCharFormat& promptFormat = {});
// The stored form of the editor's text: tokens as their variables, everything else as it is.
QString plainPromptText(const QTextDocument* document);
// The text without its variables (any case); each takes the white space after it, else before it.
QString removingPromptVariables(const QString& text);
} // namespace PromptVariableToken
