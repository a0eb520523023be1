/*
 * Checks prompts shown in a text document, where each variable is a single object replacement
 * character, and their way back to plain text, as well as the removal of variables from a plain
 * string.
 */
#include "ai/actions/PromptVariableToken.h"

#include <QTextDocument>
#include <gtest/gtest.h>

TEST(PromptVariableToken, RoundTripsAndRemoval) {
    struct Case {
        QString stored;
        int tokens;
        QString back;
    };
    // Variables are recognised in any of these spellings but read back in lower case, so {OCR}
    // returns as {ocr}.
    const QList<Case> cases{
        {QStringLiteral("Fix {OCR} now"), 1, QStringLiteral("Fix {ocr} now")},
        {QStringLiteral("{ocr}{text}"), 2, QStringLiteral("{ocr}{text}")},
        {QStringLiteral("line one\n{Text}"), 1, QStringLiteral("line one\n{text}")},
        {QStringLiteral("no variable"), 0, QStringLiteral("no variable")},
        {QString(), 0, QString()},
    };
    for (const Case& c : cases) {
        QTextDocument document;
        PromptVariableToken::setPromptText(&document, c.stored);
        EXPECT_EQ(document.toPlainText().count(QChar::ObjectReplacementCharacter), c.tokens) << c.stored.toStdString();
        EXPECT_EQ(PromptVariableToken::plainPromptText(&document), c.back) << c.stored.toStdString();
    }
    // Removal also takes a surplus space: "Fix {ocr} now" keeps one space, while "a{ocr}b" gains
    // none.
    const std::pair<const char*, const char*> removals[] = {
        {"Fix {ocr} now", "Fix now"}, {"Fix {OCR}", "Fix"}, {"{text} first", "first"}, {"a{ocr}b", "ab"},
        {"{ocr} {text}", ""},
    };
    for (const auto& [in, out] : removals)
        EXPECT_EQ(PromptVariableToken::removingPromptVariables(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
