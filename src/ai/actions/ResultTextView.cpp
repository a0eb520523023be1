#include "ai/actions/ResultTextView.h"

#include "platform/BackgroundThread.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
constexpr qreal marginX = 12;
constexpr qreal marginY = 10;
// Up to this length an answer is broken at once, in about a millisecond; longer ones on the worker.
constexpr qsizetype lengthBrokenAtOnce = 16 * 1024;
// What the worker breaks between two looks at whether its work is still wanted.
constexpr qsizetype charactersPerStep = 32 * 1024;
// How often the lines the worker broke are taken over: once a frame.
constexpr int pollMs = 16;

// The answers' worker: one thread below the UI thread's priority, so that a long answer never takes a
// processor from the windows, and a card opened after it waits for nothing but its own text.
QThreadPool& layoutPool() {
    return BackgroundThread::namedPool("AnswerLayout", 1);
}
} // namespace

struct ResultTextView::Job {
    std::atomic<bool> cancelled{false};
    QMutex mutex;
    QList<ResultTextLine> lines; // broken and not yet taken
    bool done = false;
};

ResultTextView::ResultTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    poll_.setInterval(pollMs);
    connect(&poll_, &QTimer::timeout, this, &ResultTextView::takeLines);
    // A scroll the user makes (wheel, keys, the bar) ends following the end of the text; resizes and
    // lines coming in do not.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { followsEnd_ = false; });
}

ResultTextView::~ResultTextView() {
    if (job_)
        job_->cancelled = true;
}

void ResultTextView::setText(const QString& text) {
    text_ = text;
    anchor_ = caret_ = 0;
    relayout();
}

bool ResultTextView::isLaidOut() const {
    return !job_;
}

qreal ResultTextView::lineHeight() const {
    return std::ceil(QFontMetricsF(font()).lineSpacing());
}

qreal ResultTextView::columnWidth() const {
    // Room for the scroll bar is kept whether it shows or not: were the lines broken again when it comes
    // and goes, a text just long enough to need it would be broken forever.
    const int scrollBar = verticalScrollBar()->sizeHint().width();
    return std::max<qreal>(width() - scrollBar - 2 * marginX, 20);
}

void ResultTextView::relayout() {
    if (job_)
        job_->cancelled = true;
    job_.reset();
    poll_.stop();
    lines_.clear();
    laidOutWidth_ = columnWidth();
    if (text_.size() <= lengthBrokenAtOnce) {
        lines_ = ResultTextLayout::lines(text_, font(), laidOutWidth_);
        refreshScrollRange();
        viewport()->update();
        return;
    }
    auto job = std::make_shared<Job>();
    job_ = job;
    layoutPool().start([job, text = text_, textFont = font(), width = laidOutWidth_] {
        BackgroundThread::lowerCurrentThreadPriority();
        ResultTextLayout layout(text, textFont, width);
        QList<ResultTextLine> step;
        bool more = true;
        while (more && !job->cancelled) {
            more = layout.next(step, charactersPerStep);
            QMutexLocker lock(&job->mutex);
            job->lines.append(step);
            job->done = !more;
            step.clear();
        }
    });
    poll_.start();
    refreshScrollRange();
    viewport()->update();
}

void ResultTextView::takeLines() {
    if (!job_)
        return;
    bool done = false;
    {
        QMutexLocker lock(&job_->mutex);
        lines_.append(job_->lines);
        job_->lines.clear();
        done = job_->done;
    }
    if (done) {
        job_.reset();
        poll_.stop();
    }
    refreshScrollRange();
    viewport()->update();
}

void ResultTextView::refreshScrollRange() {
    const int content = int(std::ceil(2 * marginY + lines_.size() * lineHeight()));
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(int(lineHeight()));
    bar->setRange(0, std::max(0, content - viewport()->height()));
    if (followsEnd_)
        bar->setValue(bar->maximum());
}

void ResultTextView::scrollToEnd() {
    followsEnd_ = true;
    refreshScrollRange();
}

void ResultTextView::scrollContentsBy(int, int) {
    // A scroll the user made ends following the end of the text.
    viewport()->update();
}

void ResultTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!qFuzzyCompare(columnWidth(), laidOutWidth_)) {
        const qsizetype anchor = anchor_;
        const qsizetype caret = caret_;
        relayout();
        anchor_ = anchor;
        caret_ = caret;
    } else {
        refreshScrollRange();
    }
}

void ResultTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

int ResultTextView::lineOf(qsizetype position) const {
    // The last line that starts at or before the position.
    const auto it = std::upper_bound(lines_.cbegin(), lines_.cend(), position,
                                     [](qsizetype p, const ResultTextLine& line) { return p < line.start; });
    return std::max(0, int(it - lines_.cbegin()) - 1);
}

qsizetype ResultTextView::positionAt(QPoint point) const {
    if (lines_.isEmpty())
        return 0;
    const qreal y = point.y() + verticalScrollBar()->value() - marginY;
    if (y < 0)
        return 0;
    const qsizetype index = qsizetype(y / lineHeight());
    if (index >= lines_.size())
        return isLaidOut() ? text_.size() : lines_.constLast().start + lines_.constLast().length;
    const ResultTextLine& line = lines_[index];
    QTextLayout layout(text_.mid(line.start, line.length), font());
    layout.beginLayout();
    QTextLine shown = layout.createLine();
    layout.endLayout();
    if (!shown.isValid())
        return line.start;
    return line.start + shown.xToCursor(point.x() - marginX);
}

void ResultTextView::setSelection(qsizetype start, qsizetype end) {
    anchor_ = std::clamp<qsizetype>(start, 0, text_.size());
    caret_ = std::clamp<qsizetype>(end, 0, text_.size());
    viewport()->update();
}

QString ResultTextView::selectedText() const {
    return text_.mid(selectionStart(), selectionEnd() - selectionStart());
}

void ResultTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    // The answer sits on a faint rounded ground of the text's own colour.
    QColor ground = palette().color(QPalette::Text);
    ground.setAlphaF(0.04);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(viewport()->rect()), 10, 10);
    painter.fillPath(rounded, ground);

    const qreal height = lineHeight();
    const int top = verticalScrollBar()->value();
    const qsizetype first = std::max<qsizetype>(0, qsizetype((top - marginY) / height));
    const qsizetype last = std::min<qsizetype>(lines_.size() - 1, qsizetype((top + viewport()->height()) / height) + 1);
    painter.setPen(palette().color(QPalette::Text));
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    for (qsizetype i = first; i <= last; ++i) {
        const ResultTextLine& line = lines_[i];
        QTextLayout layout(text_.mid(line.start, line.length), font());
        layout.setCacheEnabled(false);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<QTextLayout::FormatRange> selections;
        const qsizetype from = std::max(selectionStart(), line.start);
        const qsizetype to = std::min(selectionEnd(), line.start + line.length);
        if (from < to)
            selections.append({int(from - line.start), int(to - from), selected});
        layout.draw(&painter, QPointF(marginX, marginY + i * height - top), selections);
    }
}

void ResultTextView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    QScrollBar* bar = verticalScrollBar();
    if (event->matches(QKeySequence::Copy) && onCopy) {
        onCopy();
    } else if (ctrl && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onInsert) {
        onInsert();
    } else if (event->key() == Qt::Key_Escape && onCancelOperation) {
        onCancelOperation();
    } else if (event->matches(QKeySequence::SelectAll)) {
        setSelection(0, text_.size());
    } else if (event->key() == Qt::Key_Home) {
        followsEnd_ = false;
        bar->setValue(bar->minimum());
    } else if (event->key() == Qt::Key_End) {
        bar->setValue(bar->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ResultTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const qsizetype at = positionAt(event->position().toPoint());
    caret_ = at;
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = at;
    viewport()->update();
}

void ResultTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    caret_ = positionAt(event->position().toPoint());
    viewport()->update();
}
