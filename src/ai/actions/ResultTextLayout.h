#pragma once

#include <QFont>
#include <QList>
#include <QString>

// One line of an answer as the card shows it: where it starts in the answer and how many UTF-16 units it
// holds (line breaks not included).
struct ResultTextLine {
    qsizetype start = 0;
    qsizetype length = 0;
};

// Breaks an answer into the lines of a column, a piece at a time, so that a worker can lay out an
// answer of millions of characters and hand the lines over as they come. A paragraph wraps at word
// boundaries, and text without any (a long run of letters, a hash) wherever it must. Long paragraphs are
// laid out a window at a time: laying out a whole unbroken paragraph at once costs time that grows much
// faster than its length. Reentrant: every instance is used by one thread at a time.
class ResultTextLayout {
public:
    ResultTextLayout(QString text, QFont font, qreal width);

    // Appends the lines of roughly the next `budget` characters; false once the whole text is broken.
    bool next(QList<ResultTextLine>& lines, qsizetype budget);
    bool atEnd() const { return at_ >= text_.size() && !pendingEmptyLine_; }
    // The whole text at once (short answers, benchmarks).
    static QList<ResultTextLine> lines(const QString& text, const QFont& font, qreal width);

private:
    // Lays out from at_ to at most windowEnd (within the paragraph ending at paragraphEnd); answers how
    // far it got.
    qsizetype layoutWindow(qsizetype paragraphEnd, QList<ResultTextLine>& lines);

    QString text_;
    QFont font_;
    qreal width_;
    qsizetype at_ = 0;
    qsizetype paragraphEnd_ = -1;   // where the paragraph at_ is in ends, once found
    bool pendingEmptyLine_ = false; // a text that ends with a line break shows an empty last line
};
