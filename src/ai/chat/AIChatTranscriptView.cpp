/*
 * Shows a long list of messages while keeping widgets just for the rows in or near the viewport.
 * Each row owns its document, its measured rectangles and its images, and starts with an estimated
 * height that is replaced when the row is measured. Model signals note which rows changed and
 * schedule one layout, which measures, updates the running tops and the scroll range, and then
 * places pooled views. Images are sized from their headers at once and decoded on a background
 * pool, whose results come back by message id and ticket. While the view sticks to the bottom,
 * each layout ends by scrolling there.
 */
#include "ai/chat/AIChatTranscriptView.h"

#include "ai/chat/AIChatConversation.h"
#include "ai/chat/AIChatImagePreviewWindowController.h"
#include "ai/chat/AIChatMessageImageViews.h"
#include "ai/chat/AIChatMessageView.h"
#include "ai/chat/AIChatTranscriptModel.h"
#include "ai/chat/ChatTextRendering.h"
#include "ai/chat/MarkdownStreamRenderer.h"
#include "ai/chat/MarkdownStyler.h"
#include "platform/BackgroundThread.h"
#include "platform/ImageCodec.h"

#include <QBuffer>
#include <QEvent>
#include <QFutureWatcher>
#include <QImageReader>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kTop = 16;
constexpr int kBottom = 20;
constexpr int kSide = 28;
constexpr int kSpacing = 22;
constexpr int kMaxColumn = 720;
constexpr int kActions = 22;
constexpr int kGap = 6;
constexpr int kBubbleH = 14;
constexpr int kBubbleV = 9;
// Rows within this distance above or below the viewport are also measured and given views, so
// short scrolls find them ready.
constexpr int kLiveMargin = 300;

} // namespace

AIChatTranscriptView::AIChatTranscriptView(AIChatTranscriptModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    connect(model, &QAbstractItemModel::modelReset, this, &AIChatTranscriptView::reloadAll);
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
            insertRow(row);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        // Goes from last to first, because each removal moves the rows behind it and would spoil
        // the numbers still to come.
        for (int row = last; row >= first; --row)
            removeRow(row);
    });
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row)
            rowChanged(row);
    });
    // The model may already hold messages, for which no insert signal will arrive.
    reloadAll();
}

AIChatTranscriptView::~AIChatTranscriptView() {
    // The views are children of the viewport and outlive rows_, which owns the documents they were
    // bound to, so they are released while those documents still exist.
    for (AIChatMessageView* view : pool_)
        view->release();
}

QTextDocument* AIChatTranscriptView::document(int row) const {
    return rows_[size_t(row)].document.get();
}

// Finds the view showing a row, or null if the row is out of range or has none. Hidden views are
// spare ones in the pool and do not count.
AIChatMessageView* AIChatTranscriptView::liveView(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    for (AIChatMessageView* view : pool_)
        if (view->isVisible() && view->messageID() == rows_[size_t(row)].id)
            return view;
    return nullptr;
}

int AIChatTranscriptView::liveViewCount() const {
    return int(std::count_if(pool_.begin(), pool_.end(), [](AIChatMessageView* v) { return v->isVisible(); }));
}

void AIChatTranscriptView::reloadAll() {
    // The views must let go before rows_ is cleared, since that destroys their documents.
    for (AIChatMessageView* view : pool_)
        view->release();
    rows_.clear();
    const int count = model_->rowCount();
    rows_.resize(size_t(count));
    for (int row = 0; row < count; ++row) {
        Row& r = rows_[size_t(row)];
        const QModelIndex index = model_->index(row);
        r.id = index.data(AIChatTranscriptModel::IdRole).toUuid();
        r.revision = index.data(AIChatTranscriptModel::RevisionRole).toULongLong();
        r.height = estimateHeight(row);
    }
    rebuildTops(0);
    // A reset starts at the newest message, whatever the scroll position was.
    stickToBottom_ = true;
    scheduleLayout();
}

void AIChatTranscriptView::insertRow(int row) {
    Row r;
    const QModelIndex index = model_->index(row);
    r.id = index.data(AIChatTranscriptModel::IdRole).toUuid();
    r.revision = index.data(AIChatTranscriptModel::RevisionRole).toULongLong();
    rows_.insert(rows_.begin() + row, std::move(r));
    // The row must be in the model but needs no document yet: the estimate gives it a place, and
    // the scheduled layout replaces it with the measured height.
    rows_[size_t(row)].height = estimateHeight(row);
    rebuildTops(row);
    dirtyRows_.push_back(row);
    scheduleLayout();
}

void AIChatTranscriptView::removeRow(int row) {
    for (AIChatMessageView* view : pool_)
        if (view->messageID() == rows_[size_t(row)].id)
            view->release();
    rows_.erase(rows_.begin() + row);
    rebuildTops(row);
    // Row numbers noted before the removal may now mean other rows. Nothing is lost, as measure()
    // still sees a different revision or an invalid width when such a row enters the band.
    dirtyRows_.clear();
    scheduleLayout();
}

// Notes the change without measuring, so a burst of streamed changes before the next layout costs
// one measurement. The layout is needed even when the revision is the same, because it also hands
// the view such values as the latest-answer mark.
void AIChatTranscriptView::rowChanged(int row) {
    if (row < 0 || row >= rowCount())
        return;
    rows_[size_t(row)].revision = model_->index(row).data(AIChatTranscriptModel::RevisionRole).toULongLong();
    if (std::find(dirtyRows_.begin(), dirtyRows_.end(), row) == dirtyRows_.end())
        dirtyRows_.push_back(row);
    scheduleLayout();
}

void AIChatTranscriptView::scheduleLayout() {
    if (layoutScheduled_)
        return;
    layoutScheduled_ = true;
    QTimer::singleShot(0, this, &AIChatTranscriptView::flushPendingLayout);
}

void AIChatTranscriptView::flushPendingLayout() {
    // Cleared first, so that changes made during this pass can schedule another one.
    layoutScheduled_ = false;
    // Read before anything moves: updateScrollRange() may clamp the scroll value, which runs
    // scrollContentsBy() and sets the flag anew.
    const bool atBottom = stickToBottom_;
    // In ascending order the first row whose height changed is the topmost, and one rebuild of the
    // tops from there covers the others.
    std::sort(dirtyRows_.begin(), dirtyRows_.end());
    int firstShift = -1;
    for (int row : dirtyRows_) {
        if (row >= rowCount())
            continue;
        Row& r = rows_[size_t(row)];
        // A row out of view is only re-measured when it comes into view.
        const bool near = liveView(row) || r.measuredWidth >= 0 || row >= rowCount() - 2;
        if (!near) {
            r.measuredWidth = -1;
            continue;
        }
        if (measure(row) && firstShift < 0)
            firstShift = row;
    }
    dirtyRows_.clear();
    if (firstShift >= 0)
        rebuildTops(firstShift);
    updateScrollRange();
    if (atBottom)
        scrollToLatest();
    else
        layoutLiveViews();
}

// Leaves the scrolling to the next layout, so it can be called together with other changes;
// scrollToLatest() does it at once.
void AIChatTranscriptView::followLatest() {
    stickToBottom_ = true;
    scheduleLayout();
}

void AIChatTranscriptView::scrollToLatest() {
    stickToBottom_ = true;
    // Measuring the last rows may change the range: settle it, then scroll.
    for (int pass = 0; pass < 3; ++pass) {
        int changedFrom = -1;
        int y = contentHeight();
        // Walks up from the end until the viewport and its margin are covered. With 5000 pixels of
        // content and a viewport of 600, it goes on while the last top reached is below 4100.
        // measure() leaves the tops as they are, so these figures hold for the whole pass.
        for (int row = rowCount() - 1; row >= 0 && y > contentHeight() - viewport()->height() - kLiveMargin; --row) {
            // The walk goes upward, so the last row stored is the topmost changed one, from which
            // the tops are rebuilt.
            if (measure(row))
                changedFrom = row;
            y = tops_[size_t(row)];
        }
        if (changedFrom < 0)
            break;
        rebuildTops(changedFrom);
    }
    updateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Needed even after setValue(), which leads to a layout only when the value changes. Text can
    // change while the bar already stands at its maximum.
    layoutLiveViews();
}

// A viewport of 1000 gives the full 720, one of 500 gives 500 - 56 = 444, and a very narrow one is
// held at 120.
int AIChatTranscriptView::columnWidth() const {
    return std::max(120, std::min(kMaxColumn, viewport()->width() - 2 * kSide));
}

int AIChatTranscriptView::columnLeft() const {
    return std::max(0, (viewport()->width() - columnWidth()) / 2);
}

// A cheap guess without building a document. In a 720 column a line holds 720 / 7 = 102
// characters, so 250 characters without a break count as 1 + 2 + 1 = 4 lines, and the row as 4 *
// 18 + 6 + 22 = 100 pixels.
int AIChatTranscriptView::estimateHeight(int row) const {
    const QModelIndex index = model_->index(row);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int charsPerLine = std::max(20, columnWidth() / 7);
    int lines = 1;
    for (const QStringView line : QStringView(text).split(u'\n'))
        lines += int(line.size()) / charsPerLine + 1;
    const bool hasImage = !index.data(AIChatTranscriptModel::ImageRole).toByteArray().isEmpty();
    return lines * 18 + kGap + kActions + (hasImage ? 180 : 0);
}

// Renders and lays out one row if its text, its width or its document is out of date, and tells
// whether the height changed. On true the caller must rebuild the tops from this row on, or the
// rows below stay misplaced. The rectangles it stores are relative to the row's top left corner.
bool AIChatTranscriptView::measure(int row) {
    Row& r = rows_[size_t(row)];
    const int width = columnWidth();
    if (r.renderedRevision == r.revision && r.measuredWidth == width && r.document)
        return false;
    const QModelIndex index = model_->index(row);
    r.isUser = index.data(AIChatTranscriptModel::ChatRoleRole).toInt() == int(AIChatRole::user);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    if (!r.document) {
        r.document = std::make_unique<MarkdownDocument>();
        r.document->setDocumentMargin(0);
        r.renderer = std::make_unique<MarkdownStreamRenderer>(r.document.get(), makeChatMarkdownStyler(), dark);
        r.dark = dark;
    }
    // The text is not rendered again for a new appearance: the renderer is told for later text,
    // and the existing document is recoloured.
    if (r.dark != dark) {
        r.renderer->setDark(dark);
        MarkdownStyler::applyColors(r.document.get(), dark);
        r.dark = dark;
    }
    // A change of width alone skips this and just lays out the same document again below.
    if (r.renderedRevision != r.revision) {
        const auto state = AIChatConversation::MessageState(index.data(AIChatTranscriptModel::StateRole).toInt());
        const QString text = index.data(Qt::DisplayRole).toString().trimmed();
        if (text.isEmpty() || state == AIChatConversation::MessageState::error) {
            // "Thinking…" until the first words, an error as the status line says it.
            r.renderer->reset();
            makeChatStatusText(text.isEmpty() ? QStringLiteral("Thinking…") : text,
                               state == AIChatConversation::MessageState::error)
                .renderInto(r.document.get(), dark);
        } else if (state == AIChatConversation::MessageState::streaming) {
            r.renderer->update(text);
        } else {
            r.renderer->finish(text);
        }
        r.renderedRevision = r.revision;
    }
    readImages(row);
    // Images first: one as a picture, several as a strip of cards, never wider than the column.
    int y = 0;
    r.imageArea = QRect();
    if (r.imageSizes.size() == 1) {
        QSizeF size = AIChatImageAttachmentView::sizeFor(r.imageSizes.first());
        // Keeps the proportions: a picture of 888 by 600 in a 444 column becomes 444 by 300.
        if (size.width() > width)
            size *= width / size.width();
        r.imageArea = QRect(0, 0, int(std::lround(size.width())), int(std::lround(size.height())));
    } else if (r.imageSizes.size() > 1) {
        QList<double> cards;
        for (const QSize& size : r.imageSizes)
            cards.append(AIChatThumbnailCardView::cardWidthFor(size));
        r.imageArea = QRect(0, 0, std::min(width, AIChatAttachmentRowView::preferredWidth(cards)),
                            AIChatAttachmentRowView::kHeight);
    }
    if (!r.imageArea.isEmpty()) {
        // QRect::right() is the last pixel inside, so width - 1 sets a user's images flush with
        // the column's right edge.
        if (r.isUser)
            r.imageArea.moveRight(width - 1);
        y += r.imageArea.height() + kGap;
    }
    const bool empty = index.data(Qt::DisplayRole).toString().trimmed().isEmpty();
    if (r.isUser) {
        // The bubble takes at most 78 percent of the column, padding included: for 720 that is
        // 561, less 28, so 533 for the text. The document is laid out at that limit to learn its
        // ideal width, then again at the narrower width, so that the height fits the final lines.
        // A text of ideal width 100 gets 104, in a bubble of 132.
        const int limit = int(std::floor(width * 0.78)) - 2 * kBubbleH;
        r.document->setTextWidth(limit);
        const int textWidth = std::min(int(std::ceil(r.document->idealWidth())) + 4, limit);
        r.document->setTextWidth(textWidth);
        const int textHeight = int(std::ceil(r.document->size().height()));
        // With images and no text the document holds just the placeholder, so the bubble is left
        // out and the body gets no height.
        if (empty && !r.imageSizes.isEmpty()) {
            r.bubbleRect = QRect();
            r.bodyRect = QRect(width - textWidth, y, textWidth, 0);
        } else {
            r.bubbleRect =
                QRect(width - textWidth - 2 * kBubbleH, y, textWidth + 2 * kBubbleH, textHeight + 2 * kBubbleV);
            r.bodyRect = r.bubbleRect.adjusted(kBubbleH, kBubbleV, -kBubbleH, -kBubbleV);
            y = r.bubbleRect.bottom() + 1;
        }
    } else {
        r.document->setTextWidth(width);
        const int textHeight = int(std::ceil(r.document->size().height()));
        r.bubbleRect = QRect();
        r.bodyRect = QRect(0, y, width, textHeight);
        y += textHeight;
    }
    r.actionsTop = y + kGap;
    const int height = r.actionsTop + kActions;
    // On the first measurement this compares with the estimate, so a good guess moves nothing.
    const bool changed = height != r.height;
    r.height = height;
    r.measuredWidth = width;
    ++measureCount_;
    return changed;
}

namespace {
// The size an image will have once decoded, from its header alone; invalid when it cannot be read.
QSize headerSize(const QByteArray& bytes) {
    // The first 32 bytes are enough to turn away data in no known format, before any decoding is
    // tried.
    if (ImageCodec::sniff(bytes.left(32)) == ImageCodec::Format::unknown)
        return {};
    const QSize size = ImageCodec::encodedSize(bytes);
    // A format whose header the reader cannot size.
    return size.isValid() ? size : ImageCodec::decodeBytes(bytes, 400).size();
}
} // namespace

// Runs once for each row, so attachments that change later are not read again. It fills three
// parallel lists: the bytes, the header size and the decoded image, with the same index in each.
void AIChatTranscriptView::readImages(int row) {
    Row& r = rows_[size_t(row)];
    if (r.imagesRead)
        return;
    r.imagesRead = true;
    const QModelIndex index = model_->index(row);
    const QList<QByteArray> attachments = index.data(AIChatTranscriptModel::AttachmentsRole).value<QList<QByteArray>>();
    QList<QByteArray> sources = attachments;
    // One attachment that is no image gives way to the message's own image.
    if (attachments.size() == 1 && !headerSize(attachments.first()).isValid())
        sources.clear();
    if (sources.isEmpty()) {
        const QByteArray image = index.data(AIChatTranscriptModel::ImageRole).toByteArray();
        if (!image.isEmpty())
            sources.append(image);
    }
    for (const QByteArray& bytes : sources) {
        const QSize size = headerSize(bytes);
        if (!size.isValid())
            continue;
        r.imageSources.append(bytes);
        r.imageSizes.append(size);
        // A null image holds the place until decodeImages() delivers; the layout already knows the
        // size.
        r.images.append(QImage());
    }
}

// Starts one background decode for a row. A ticket other than 0 means one is still running, and a
// row without images or with each of them decoded has nothing to do.
void AIChatTranscriptView::decodeImages(int row) {
    Row& r = rows_[size_t(row)];
    if (r.decodeTicket != 0 ||
        std::none_of(r.images.begin(), r.images.end(), [](const QImage& i) { return i.isNull(); }))
        return;
    r.decodeTicket = nextDecodeTicket_++;
    // The worker gets its own list, because rows_ belongs to this thread and may change or shrink
    // meanwhile.
    const QList<QByteArray> sources = r.imageSources;
    auto* watcher = new QFutureWatcher<QList<QImage>>(this);
    // The row is remembered by id, since its number may shift before the result arrives. The
    // watcher is a child of this view, so no result is delivered once the view is gone.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id = r.id, ticket = r.decodeTicket] {
        watcher->deleteLater();
        imagesDecoded(id, ticket, watcher->result());
    });
    // Reduced copies for the message; the preview decodes the full image from its bytes.
    watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(), [sources] {
        QList<QImage> images;
        for (const QByteArray& bytes : sources)
            images.append(ImageCodec::decodeBytes(bytes, 400));
        return images;
    }));
}

void AIChatTranscriptView::imagesDecoded(const QUuid& id, quint64 ticket, const QList<QImage>& images) {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; });
    // Drops a result that no longer fits: the message was removed, the row was made anew and has
    // another ticket, or the number of images differs.
    if (found == rows_.end() || found->decodeTicket != ticket || images.size() != found->images.size())
        return;
    Row& r = *found;
    // Back to 0, so that the row may start another decode, as the fallback below does.
    r.decodeTicket = 0;
    const int row = int(found - rows_.begin());
    if (images.size() == 1 && images.first().isNull()) {
        // A lone attachment whose pixels do not decode gives way to the message's own image.
        const QByteArray own = model_->index(row).data(AIChatTranscriptModel::ImageRole).toByteArray();
        // The comparison ends the fallback: if the message's own image is the one that failed, it
        // is dropped below instead of being decoded again and again. The swap puts one source in
        // place of one, so the single null entry in images still matches.
        if (!own.isEmpty() && own != r.imageSources.first()) {
            const QSize size = headerSize(own);
            if (size.isValid()) {
                r.imageSources = {own};
                r.imageSizes = {size};
                remeasure(row);
                decodeImages(row);
                return;
            }
        }
    }
    bool shapeChanged = false;
    // Runs backwards so that a removal does not shift entries still to be visited. If the second
    // of three fails, the third is stored, the second removed from the three lists, and then the
    // first stored.
    for (qsizetype i = images.size() - 1; i >= 0; --i) {
        if (images[i].isNull()) {
            // Its header read but its pixels do not: it is left out, as an image that does not decode.
            r.imageSources.removeAt(i);
            r.imageSizes.removeAt(i);
            r.images.removeAt(i);
            shapeChanged = true;
            continue;
        }
        r.images[i] = images[i];
    }
    // A dropped image changes the row's height. Otherwise the header sizes still hold, and a
    // visible row just needs its view bound again.
    if (shapeChanged)
        remeasure(row);
    else if (liveView(row))
        layoutLiveViews();
}

void AIChatTranscriptView::remeasure(int row) {
    // An invalid width gets measure() past its early return although the revision is the same. A
    // row without a view, unless it is among the last two, then waits until it comes into the
    // band.
    rows_[size_t(row)].measuredWidth = -1;
    if (std::find(dirtyRows_.begin(), dirtyRows_.end(), row) == dirtyRows_.end())
        dirtyRows_.push_back(row);
    scheduleLayout();
}

// tops_ has one entry more than rows_, and the last is the end of the content: heights of 100 and
// 50 give 0, 122 and 194. The entry at from must already be right, which holds when that row's
// height is the first to change.
void AIChatTranscriptView::rebuildTops(int from) {
    tops_.resize(rows_.size() + 1);
    from = std::clamp(from, 0, int(rows_.size()));
    if (from == 0)
        tops_[0] = 0;
    for (size_t i = size_t(from); i < rows_.size(); ++i)
        tops_[i + 1] = tops_[i] + rows_[i].height + kSpacing;
}

// The spacing below a row belongs to it: with tops of 0, 122 and 194, y 110 is row 0 and y 130 is
// row 1. A y past the end gives the last row. Without rows the result is 0, which is no valid row,
// so callers must check for that.
int AIChatTranscriptView::rowAt(int y) const {
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    return std::clamp(int(it - tops_.begin()) - 1, 0, std::max(0, rowCount() - 1));
}

void AIChatTranscriptView::updateScrollRange() {
    const int total = kTop + contentHeight() + kBottom;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void AIChatTranscriptView::layoutLiveViews() {
    if (rows_.empty()) {
        for (AIChatMessageView* view : pool_)
            view->release();
        return;
    }
    const int scroll = verticalScrollBar()->value();
    // The band is in the coordinates of tops_, which leave out the top margin. Scrolled to 1000 in
    // a viewport of 600, it runs from 1000 - 16 - 300 = 684 to 1000 - 16 + 600 + 300 = 1884.
    const int top = scroll - kTop - kLiveMargin;
    const int bottom = scroll - kTop + viewport()->height() + kLiveMargin;
    // Measure what comes into view; a height that changes shifts only the rows below it.
    int first = rowAt(std::max(0, top));
    int last = first;
    for (int row = first; row < rowCount() && tops_[size_t(row)] < bottom; ++row) {
        // The tops are rebuilt inside the loop because its condition reads the next row's top: a
        // row that grew may push the next one out of the band.
        if (measure(row))
            rebuildTops(row);
        last = row;
    }
    updateScrollRange();
    // Recycle the views of rows that left the band.
    std::vector<AIChatMessageView*> free;
    std::vector<bool> covered(size_t(last - first + 1), false);
    for (AIChatMessageView* view : pool_) {
        int row = -1;
        // A hidden view is spare whatever id it still carries, so it is not matched with a row.
        for (int i = first; i <= last && view->isVisible(); ++i)
            if (rows_[size_t(i)].id == view->messageID())
                row = i;
        if (row < 0) {
            if (view->isVisible())
                view->release();
            free.push_back(view);
        } else {
            covered[size_t(row - first)] = true;
        }
    }
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    Q_UNUSED(dark);
    for (int row = first; row <= last; ++row) {
        // Decoding starts here, so images of rows that stay far from the viewport are not decoded.
        decodeImages(row);
        AIChatMessageView* view = nullptr;
        if (covered[size_t(row - first)]) {
            view = liveView(row);
        } else if (!free.empty()) {
            view = free.back();
            free.pop_back();
        } else {
            // A new view is made only when no spare one is left in the pool.
            view = new AIChatMessageView(viewport());
            // Looks up the owner's callback when it is called, so the owner may set or replace it
            // after this view was made.
            view->onRegenerate = [this](const QUuid& id) {
                if (onRegenerate)
                    onRegenerate(id);
            };
            pool_.push_back(view);
        }
        const Row& r = rows_[size_t(row)];
        const QModelIndex index = model_->index(row);
        view->setGeometry(columnLeft(), kTop + tops_[size_t(row)] - scroll, columnWidth(), r.height);
        AIChatMessageView::Content content;
        content.id = r.id;
        content.isUser = r.isUser;
        const auto state = AIChatConversation::MessageState(index.data(AIChatTranscriptModel::StateRole).toInt());
        content.streaming = state == AIChatConversation::MessageState::streaming;
        content.error = state == AIChatConversation::MessageState::error;
        content.isLatestAnswer = index.data(AIChatTranscriptModel::IsLatestAnswerRole).toBool();
        content.text = index.data(Qt::DisplayRole).toString();
        content.copyImagePNG = index.data(AIChatTranscriptModel::ImageRole).toByteArray();
        content.images = r.images;
        content.imageSizes = r.imageSizes;
        content.imageSources = r.imageSources;
        content.imageArea = r.imageArea;
        content.timeText = makeChatDateLabel(index.data(AIChatTranscriptModel::CreatedAtRole).toDateTime());
        // The view borrows the row's document, which is why views are released before their rows
        // are erased or cleared.
        content.document = r.document.get();
        content.bodyRect = r.bodyRect;
        content.bubbleRect = r.bubbleRect;
        content.actionsTop = r.actionsTop;
        view->bind(content);
        view->show();
    }
}

void AIChatTranscriptView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A change of height alone leaves the line breaks as they are, so the measurements stay valid.
    if (event->oldSize().width() != event->size().width())
        for (Row& r : rows_)
            if (r.measuredWidth >= 0)
                r.measuredWidth = -1;
    // Unmeasured rows keep their heights as estimates until they come into view.
    if (stickToBottom_)
        scrollToLatest();
    else {
        updateScrollRange();
        layoutLiveViews();
    }
}

void AIChatTranscriptView::scrollContentsBy(int, int) {
    // Following resumes within 4 pixels of the end: with a maximum of 2000, a value of 1996 sticks
    // and 1995 does not.
    stickToBottom_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 4;
    // The views are placed anew from the scroll value instead of the viewport's pixels being
    // moved.
    layoutLiveViews();
}

bool AIChatTranscriptView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Colours follow the appearance at the next layout (measure() re-resolves them).
        for (Row& r : rows_)
            r.measuredWidth = -1;
        // That layout measures the rows in the band; the others are recoloured when they come into
        // it.
        scheduleLayout();
    }
    return QAbstractScrollArea::viewportEvent(event);
}
