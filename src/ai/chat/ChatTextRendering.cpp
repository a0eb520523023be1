/*
 * Fills a document with a styled status line and words the date of a chat. The status text carries
 * a colour role rather than a fixed colour, which is resolved only when it is rendered for light
 * or dark.
 */
#include "ai/chat/ChatTextRendering.h"

#include <QLocale>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {
constexpr int foregroundRoleProperty = QTextFormat::UserProperty + 1; // as MarkdownStyler keeps it
}

ChatStatusText makeChatStatusText(const QString& text, bool isError) {
    return {text, Appearance::systemFont(13.5), isError ? SystemColor::red : SystemColor::secondaryLabel, 3.5};
}

void ChatStatusText::renderInto(QTextDocument* document, bool dark) const {
    document->clear();
    QTextCursor cursor(document);
    QTextBlockFormat block;
    // Adds 3.5 between lines instead of fixing their height.
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCharFormat chars;
    chars.setFont(font);
    chars.setForeground(Appearance::color(color, dark));
    // The role is stored beside the resolved colour, which alone would not tell a later
    // recolouring which role to look up.
    chars.setProperty(foregroundRoleProperty, int(color));
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(chars);
    cursor.insertText(text, chars);
}

QString makeChatDateLabel(const QDateTime& date, const QDateTime& now) {
    const QLocale locale = QLocale::system();
    const QDateTime local = date.toLocalTime();
    // Days are compared, not hours: at 00:10, a chat from 23:50 is "Yesterday". A future day gets
    // the full date.
    const QDate today = now.toLocalTime().date();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today)
        return QStringLiteral("Today at ") + time;
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday at ") + time;
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") + time;
}
