#pragma once

#include "platform/Appearance.h"

#include <QDateTime>
#include <QString>

class QTextDocument;

// A status line that stands in place of an answer ("Thinking…", an error): body font 13.5, red for an
// error and secondary otherwise, line spacing 3.5.
struct ChatStatusText {
    QString text;
    QFont font;
    SystemColor color = SystemColor::secondaryLabel;
    qreal lineSpacing = 3.5;

    // Replaces the document's content with the line; its colour follows MarkdownStyler::applyColors.
    void renderInto(QTextDocument* document, bool dark) const;
};

ChatStatusText makeChatStatusText(const QString& text, bool isError);

// "Today at 14:05", "Yesterday at 9:30 PM", "Mar 3, 2026 at 14:05" by calendar days in the local zone.
QString makeChatDateLabel(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());
