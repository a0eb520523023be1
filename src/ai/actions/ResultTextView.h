#pragma once

#include "ai/actions/ResultTextLayout.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

// The answer text of a result panel: read-only, selectable plain text of any length. Lines are broken on
// a worker and handed over as they come; only the lines in view are drawn, so neither a long answer nor
// scrolling through it holds the UI thread. Ctrl+C copies (the selection or everything) through the
// panel, Ctrl+Return inserts, Escape closes. Main thread only.
class ResultTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ResultTextView(QWidget* parent = nullptr);
    ~ResultTextView() override;

    std::function<void()> onCancelOperation;
    std::function<void()> onCopy;
    std::function<void()> onInsert;

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Shows the end of the text, and keeps showing it while lines still come in, until the user scrolls.
    void scrollToEnd();

    // The selection in UTF-16 units of the text; start == end when nothing is selected.
    qsizetype selectionStart() const { return std::min(anchor_, caret_); }
    qsizetype selectionEnd() const { return std::max(anchor_, caret_); }
    void setSelection(qsizetype start, qsizetype end);
    QString selectedText() const;

    // Whether every line of the text is broken (a long text's lines come from a worker).
    bool isLaidOut() const;
    int lineCount() const { return int(lines_.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    struct Job;
    void relayout();
    void takeLines();
    void refreshScrollRange();
    qreal lineHeight() const;
    qreal columnWidth() const;
    qsizetype positionAt(QPoint point) const;
    int lineOf(qsizetype position) const;

    QString text_;
    QList<ResultTextLine> lines_;
    qreal laidOutWidth_ = -1;
    std::shared_ptr<Job> job_;
    QTimer poll_;
    qsizetype anchor_ = 0;
    qsizetype caret_ = 0;
    bool followsEnd_ = false;
};
