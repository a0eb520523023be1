#pragma once

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QImage>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

class AIChatMessageView;
class MarkdownDocument;
class MarkdownStreamRenderer;
class AIChatTranscriptModel;
class QTextDocument;

// The transcript: every message's height is cached per (message, text revision, width) with prefix
// sums of the rows, so opening a long chat and scrolling it measure only the rows that come into
// view (the others carry an estimate until then). Only the rows near the viewport get live message
// views, which are recycled as the user scrolls. A streamed delta re-renders and re-measures its own
// row once per event-loop turn at most; rows below it only shift. A message's pictures are laid out
// from the sizes in their headers and decoded on the thread pool when their row comes near the
// viewport, so a screenshot never holds up a frame.
class AIChatTranscriptView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit AIChatTranscriptView(AIChatTranscriptModel* model, QWidget* parent = nullptr);
    ~AIChatTranscriptView() override;

    void scrollToLatest();
    // Keeps the latest message in view from the next layout on, as if the user had scrolled down.
    void followLatest();
    // Lays out what a change left pending at once (tests and benchmarks; the view does it itself on
    // the next event-loop turn).
    void flushPendingLayout();

    std::function<void(const QUuid& assistantMessageID)> onRegenerate;

    // For tests and benchmarks.
    int rowCount() const { return int(rows_.size()); }
    int rowTop(int row) const { return tops_[size_t(row)]; }
    int rowHeight(int row) const { return rows_[size_t(row)].height; }
    bool isMeasured(int row) const { return rows_[size_t(row)].measuredWidth >= 0; }
    QTextDocument* document(int row) const;
    AIChatMessageView* liveView(int row) const;
    int liveViewCount() const;
    quint64 measureCount() const { return measureCount_; }
    int contentHeight() const { return tops_.empty() ? 0 : tops_.back(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Row {
        QUuid id;
        quint64 revision = 0;
        quint64 renderedRevision = ~quint64(0); // none yet
        int measuredWidth = -1;
        int height = 0;
        bool isUser = false;
        std::unique_ptr<MarkdownDocument> document;
        std::unique_ptr<MarkdownStreamRenderer> renderer;
        QList<QByteArray> imageSources; // the images shown, as stored
        QList<QSize> imageSizes;        // read from their headers: laying out needs no pixels
        QList<QImage> images;           // reduced copies, null until decoded
        quint64 decodeTicket = 0;       // the decoding under way, 0 when none is
        QRect imageArea;
        QRect bodyRect;
        QRect bubbleRect;
        int actionsTop = 0;
        bool imagesRead = false;
        bool dark = false;
    };
    void reloadAll();
    void insertRow(int row);
    void removeRow(int row);
    void rowChanged(int row);
    void scheduleLayout();
    int columnWidth() const;
    int columnLeft() const;
    int estimateHeight(int row) const;
    // Renders (when the text changed) and measures the row at the current width; true when its height
    // changed.
    bool measure(int row);
    void rebuildTops(int from);
    int rowAt(int y) const;
    void layoutLiveViews();
    void updateScrollRange();
    void readImages(int row);
    // Decodes the row's pictures on the thread pool; they are shown when they arrive.
    void decodeImages(int row);
    void imagesDecoded(const QUuid& id, quint64 ticket, const QList<QImage>& images);
    // Measures the row again at the next layout (at once when it is in view).
    void remeasure(int row);

    AIChatTranscriptModel* model_;
    std::vector<Row> rows_;
    std::vector<int> tops_; // rows_.size() + 1 entries
    std::vector<AIChatMessageView*> pool_;
    std::vector<int> dirtyRows_;
    bool layoutScheduled_ = false;
    bool stickToBottom_ = true;
    quint64 measureCount_ = 0;
    quint64 nextDecodeTicket_ = 1;
};
