#include "ai/actions/ResultTextLayout.h"

#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace {
// What a window of a long paragraph holds: enough for a few lines of the card, little enough that
// breaking it costs next to nothing however the text is made.
constexpr qsizetype windowLength = 1024;
constexpr qsizetype largestWindow = 16 * windowLength;

bool isParagraphBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}
} // namespace

ResultTextLayout::ResultTextLayout(QString text, QFont font, qreal width)
    : text_(std::move(text)), font_(std::move(font)), width_(std::max<qreal>(width, 1)) {}

QList<ResultTextLine> ResultTextLayout::lines(const QString& text, const QFont& font, qreal width) {
    ResultTextLayout layout(text, font, width);
    QList<ResultTextLine> lines;
    while (layout.next(lines, 1 << 20)) {
    }
    return lines;
}

bool ResultTextLayout::next(QList<ResultTextLine>& lines, qsizetype budget) {
    const qsizetype stop = std::min(text_.size(), at_ + std::max<qsizetype>(budget, 1));
    while (at_ < text_.size() && at_ < stop) {
        // Found once per paragraph: a long one is laid out in many windows, and looking for its end again
        // from each would cost the square of its length.
        if (paragraphEnd_ < at_) {
            paragraphEnd_ = at_;
            while (paragraphEnd_ < text_.size() && !isParagraphBreak(text_[paragraphEnd_]))
                ++paragraphEnd_;
        }
        const qsizetype paragraphEnd = paragraphEnd_;
        if (paragraphEnd == at_) {
            lines.append({at_, 0});
        } else {
            at_ = layoutWindow(paragraphEnd, lines);
            if (at_ < paragraphEnd)
                continue; // the rest of a long paragraph
        }
        // Past the break: CR LF is one.
        qsizetype after = paragraphEnd;
        if (after < text_.size()) {
            after += (text_[after] == u'\r' && after + 1 < text_.size() && text_[after + 1] == u'\n') ? 2 : 1;
            pendingEmptyLine_ = after == text_.size();
        }
        at_ = after;
    }
    if (at_ >= text_.size() && pendingEmptyLine_) {
        lines.append({text_.size(), 0});
        pendingEmptyLine_ = false;
    }
    return !atEnd();
}

qsizetype ResultTextLayout::layoutWindow(qsizetype paragraphEnd, QList<ResultTextLine>& lines) {
    for (qsizetype length = windowLength;; length *= 2) {
        qsizetype end = std::min(paragraphEnd, at_ + length);
        // Never between the halves of a surrogate pair.
        if (end < paragraphEnd && text_[end - 1].isHighSurrogate())
            ++end;
        const bool last = end == paragraphEnd;
        QTextLayout layout(text_.mid(at_, end - at_), font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        QList<ResultTextLine> found;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width_);
            found.append({at_ + line.textStart(), line.textLength()});
        }
        layout.endLayout();
        if (last) {
            lines.append(found);
            return paragraphEnd;
        }
        // The window's last line may be cut short by the window's end: it starts the next window.
        if (found.size() > 1) {
            found.removeLast();
            lines.append(found);
            return found.constLast().start + found.constLast().length;
        }
        if (length >= largestWindow) { // a window of characters without width: break where it ends
            lines.append({at_, end - at_});
            return end;
        }
    }
}
