/*
 * Shows the stored captures that still have an image file as a grid of cards and hands the chosen
 * ones on as PNG data. The constructor starts a background task that lists the captures and works
 * out which are already attached; showListing then fills the model and starts one thumbnail task
 * per capture. The model holds the selection, which the view changes through clicks caught in its
 * event filter, followed by updateButtons. Choosing to attach runs deliver, which encodes the
 * files in the background and calls onAttach. Background tasks work on copies, and their results
 * reach the widgets through future watchers.
 */
#include "ai/chat/AIChatHistoryPickerView.h"

#include "ai/chat/AIChatAttachmentIntake.h"
#include "core/AppPreferences.h"
#include "platform/BackgroundThread.h"
#include "platform/Clock.h"
#include "platform/ImageCodec.h"
#include "ui/ProgressSpinner.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr int kColumns = 4;
constexpr int kCardHeight = 90;
// Passed to ImageCodec::thumbnail; paint scales the result down again to fit the card.
constexpr int kThumbnailEdge = 360;

// Compares local calendar days, not elapsed hours: a capture from 23:50 reads "Yesterday" at
// 00:10. Both times are converted to local time first, or the day could change at the wrong hour.
QString relativeDate(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    const QDate today = Clock::shared().now().toLocalTime().date();
    const QString time = QLocale().toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today)
        return QStringLiteral("Today, ") + time;
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday, ") + time;
    return QLocale().toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") + time;
}

// Used both for the bytes handed to the chat and for recognising them later in list(). Sharing one
// path lets an image attached from here be matched again when its file holds different bytes.
QByteArray reencodedPNG(const QString& path) {
    return AIChatAttachmentIntake::encodePNG(ImageCodec::decodeFile(path));
}

// Each card fills its cell of the grid (four a row): the view asks the delegate for the size of every
// item, and a card is only as large, and only takes clicks, where that size says.
class CardDelegate final : public QStyledItemDelegate {
public:
    explicit CardDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Until fitGrid has set a grid size the view reports an invalid one, and a square of 96
        // stands in for it.
        const QSize cell = view_->gridSize();
        return cell.isValid() ? cell : QSize(kCardHeight + 6, kCardHeight + 6);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // cardLayout gives the rectangles and fonts used here, so the measurements are kept in one
        // place.
        const AIChatHistoryPickerView::CardLayout layout =
            AIChatHistoryPickerView::cardLayout(option.rect, option.font);
        const QRect card = layout.card;
        const bool selected = index.data(AIChatHistoryPickerModel::SelectedRole).toBool();
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QColor accent = option.palette.color(QPalette::Highlight);
        QColor fill = option.palette.color(QPalette::WindowText);
        fill.setAlphaF(hovered ? 0.10 : 0.05);
        if (selected) {
            fill = accent;
            fill.setAlphaF(0.12);
        }
        painter->setBrush(fill);
        painter->setPen(selected ? QPen(accent, 2) : QPen(QColor(128, 128, 128, hovered ? 100 : 50), 1));
        painter->drawRoundedRect(card, 8, 8);
        const QRect thumb = layout.thumbnail;
        QPainterPath clip;
        // The clip rounds the corners of the picture. It is lifted again after drawing, so the
        // check mark and the texts are not cut by it.
        clip.addRoundedRect(QRectF(thumb), 6, 6);
        painter->fillPath(clip, QColor(0, 0, 0, 10));
        const QImage image = index.data(AIChatHistoryPickerModel::ThumbnailRole).value<QImage>();
        // The image is null until its thumbnail task has finished, and stays so if the file cannot
        // be decoded; the card then shows just the tinted box.
        if (!image.isNull()) {
            painter->setClipPath(clip);
            // The whole picture is fitted and centred. In a box of 76 by 52, a 1920 by 1080
            // capture becomes 76 wide and about 42 high, with the tint showing above and below.
            const QImage scaled = image.scaled(thumb.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter->drawImage(thumb.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
            painter->setClipping(false);
        }
        // A hovered card that is not selected gets an empty circle as a hint that it can be
        // ticked; the tick itself is drawn only when selected.
        if (selected || hovered) {
            const QRect check(thumb.right() - 20, thumb.top() + 3, 18, 18);
            painter->setPen(Qt::NoPen);
            painter->setBrush(selected ? accent : QColor(255, 255, 255, 217));
            painter->drawEllipse(check);
            painter->setPen(selected ? Qt::white : Qt::gray);
            painter->drawText(check, Qt::AlignCenter, selected ? QStringLiteral("✓") : QString());
        }
        painter->setFont(layout.titleFont);
        painter->setPen(option.palette.color(QPalette::WindowText));
        painter->drawText(
            layout.title, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(layout.titleFont)
                .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, layout.title.width()));
        painter->setFont(layout.dateFont);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(layout.date, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(layout.dateFont)
                              .elidedText(index.data(AIChatHistoryPickerModel::DateRole).toString(), Qt::ElideRight,
                                          layout.date.width()));
        painter->restore();
    }

private:
    QListView* view_;
};
} // namespace

// Replaces sessions and selection within one model reset, so the view does not see one without the
// other. Thumbnails are kept by session id and survive the reset.
void AIChatHistoryPickerModel::setSessions(const QList<CaptureSession>& sessions, const QStringList& selected) {
    beginResetModel();
    sessions_ = sessions;
    selected_ = selected;
    endResetModel();
}

// Keyed by session id and not by row, so thumbnails may arrive in any order. dataChanged makes the
// view repaint the card concerned.
void AIChatHistoryPickerModel::setThumbnail(const QString& sessionID, const QImage& thumbnail) {
    thumbnails_.insert(sessionID, thumbnail);
    for (int row = 0; row < sessions_.size(); ++row)
        if (sessions_[row].id == sessionID)
            Q_EMIT dataChanged(index(row), index(row), {ThumbnailRole});
}

void AIChatHistoryPickerModel::setSelected(const QString& sessionID, bool selected) {
    // An id is held once, because updateButtons compares the number of selected ids with the
    // number of sessions. New ids go to the end, so the list keeps the order of selection, which
    // deliver follows.
    if (selected && !selected_.contains(sessionID))
        selected_.append(sessionID);
    else if (!selected)
        selected_.removeAll(sessionID);
    for (int row = 0; row < sessions_.size(); ++row)
        if (sessions_[row].id == sessionID)
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
}

void AIChatHistoryPickerModel::selectAll(bool selected) {
    selected_.clear();
    if (selected)
        for (const CaptureSession& session : sessions_)
            selected_.append(session.id);
    // With no sessions the last row would be -1, which is not a valid index to report.
    if (!sessions_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(sessions_.size()) - 1), {SelectedRole});
}

int AIChatHistoryPickerModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(sessions_.size());
}

QVariant AIChatHistoryPickerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= sessions_.size())
        return {};
    const CaptureSession& session = sessions_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return session.title;
    case Qt::AccessibleTextRole:
        return QString(session.title + QStringLiteral(", ") + relativeDate(session.createdAt));
    // The view's own selection is switched off, so assistive tools learn from this text whether a
    // card is ticked.
    case Qt::AccessibleDescriptionRole:
        return selected_.contains(session.id) ? QStringLiteral("Selected") : QStringLiteral("Not selected");
    case SelectedRole:
        return selected_.contains(session.id);
    case ThumbnailRole:
        // Gives a null image while the thumbnail is missing, which paint checks for.
        return thumbnails_.value(session.id);
    case DateRole:
        return relativeDate(session.createdAt);
    case SessionIDRole:
        return session.id;
    default:
        return {};
    }
}

// Computes one card from its cell: thumbnail on top, title and date below. The text heights come
// from the font metrics, so they follow the given font family.
AIChatHistoryPickerView::CardLayout AIChatHistoryPickerView::cardLayout(const QRect& cell, const QFont& base) {
    CardLayout layout;
    // Takes 3 pixels off each side, which is why the cell is kCardHeight + 6 high: 96 minus 6
    // leaves a card of 90.
    layout.card = cell.adjusted(3, 3, -3, -3);
    layout.thumbnail = QRect(layout.card.left() + 4, layout.card.top() + 4, layout.card.width() - 8, 52);
    layout.titleFont = base;
    layout.titleFont.setPointSizeF(7.5);
    layout.titleFont.setWeight(QFont::Medium);
    layout.dateFont = base;
    layout.dateFont.setPointSizeF(7);
    const int titleHeight = QFontMetrics(layout.titleFont).height();
    const int dateHeight = QFontMetrics(layout.dateFont).height();
    // QRect::bottom() is the last row inside the rectangle, so + 1 steps below it and + 3 is the
    // gap. With a thumbnail from 7 to 58 the title starts at 62.
    layout.title =
        QRect(layout.card.left() + 4, layout.thumbnail.bottom() + 1 + 3, layout.card.width() - 8, titleHeight);
    layout.date = QRect(layout.title.left(), layout.title.bottom() + 1 + 1, layout.title.width(), dateHeight);
    return layout;
}

// Runs on a pool thread and works from its arguments, touching no widget. Without a store it
// returns an empty listing, which showListing presents as an empty history.
AIChatHistoryPickerView::Listing AIChatHistoryPickerView::list(std::optional<HistoryStore> store,
                                                               const QSet<QString>& initialSelected,
                                                               const QSet<QByteArray>& attachedData) {
    Listing listing;
    if (!store)
        return listing;
    try {
        // Retention is applied before the sessions are read, so the list reflects what it removed.
        // A failure here is ignored and the list is still built.
        store->applyImageRetention(Clock::shared().now(), AppPreferences::historyImageRetention());
    } catch (const std::exception&) {
    }
    QList<CaptureSession> all;
    try {
        all = store->allSessions();
    } catch (const std::exception&) {
    }
    // Sessions without an image path or whose file is gone are left out, since there would be
    // nothing to show or attach.
    for (const CaptureSession& session : all)
        if (!session.imagePath.isEmpty() && QFileInfo(session.imagePath).isFile())
            listing.sessions.append(session);
    for (const CaptureSession& session : listing.sessions) {
        // A capture starts ticked if its id was given or if its image is among the attached data.
        // The id check comes first because it reads no file.
        bool selected = initialSelected.contains(session.id);
        if (!selected && !attachedData.isEmpty()) {
            QFile file(session.imagePath);
            // The file's own bytes are tried first, as reading is cheaper than decoding. Files
            // above the size limit are not read whole and go straight to the comparison below.
            if (file.size() <= AIChatAttachmentIntake::maxFileBytes && file.open(QIODevice::ReadOnly))
                selected = attachedData.contains(file.readAll());
            // deliver hands out re-encoded PNGs, whose bytes can differ from the file's. Encoding
            // the file in the same way finds those again.
            if (!selected)
                selected = attachedData.contains(reencodedPNG(session.imagePath));
        }
        if (selected)
            listing.selected.append(session.id);
    }
    return listing;
}

AIChatHistoryPickerView::AIChatHistoryPickerView(std::optional<HistoryStore> store,
                                                 const QSet<QString>& initialSelectedSessionIDs,
                                                 const QSet<QByteArray>& attachedData, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), model_(new AIChatHistoryPickerModel(this)), grid_(new QListView(this)),
      empty_(new QLabel(QStringLiteral("No Screenshots in History"), this)), loadingIndicator_(new ProgressSpinner(16)),
      toggleAll_(new QPushButton(QStringLiteral("Select All"), this)),
      attach_(new QPushButton(QStringLiteral("Attach"), this)) {
    setFixedSize(400, 460);
    auto* title = new QLabel(QStringLiteral("Screenshot History"), this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    toggleAll_->setFlat(true);
    toggleAll_->hide();
    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(toggleAll_);
    grid_->setModel(model_);
    // Created with the grid as parent, which deletes it; QListView does not take ownership of a
    // delegate by itself.
    grid_->setItemDelegate(new CardDelegate(grid_));
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    // Ticks live in the model and are changed by eventFilter, so the view must not keep a second
    // selection of its own.
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFrameShape(QFrame::NoFrame);
    // Without mouse tracking and the hover attribute on the viewport, the delegate would not be
    // told reliably which card is under the pointer.
    grid_->setMouseTracking(true);
    grid_->viewport()->setAttribute(Qt::WA_Hover);
    grid_->viewport()->installEventFilter(this);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the viewport keeps its width however many captures there are and the
    // columns do not shift once the list arrives.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    // The spinner turns in the middle of the (still empty) grid until the list arrives.
    loadingIndicator_->setParent(grid_->viewport());
    loadingIndicator_->setAccessibleName(QStringLiteral("Loading screenshots"));
    // setParent hides a widget, so it has to be shown again after moving to the viewport.
    loadingIndicator_->show();
    loadingIndicator_->startAnimation();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    attach_->setEnabled(false);
    attach_->setDefault(true);
    auto* footer = new QHBoxLayout;
    footer->addWidget(cancel);
    footer->addStretch(1);
    footer->addWidget(attach_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(10);
    layout->addLayout(header);
    layout->addWidget(grid_, 1);
    layout->addWidget(empty_, 1);
    layout->addLayout(footer);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    connect(attach_, &QPushButton::clicked, this, &AIChatHistoryPickerView::attachSelected);
    connect(toggleAll_, &QPushButton::clicked, this, [this] {
        if (loading_)
            return;
        // Anything short of a full selection selects all: 3 of 8 becomes 8, and 8 of 8 becomes
        // none.
        model_->selectAll(model_->selectedIDs().size() < model_->sessions().size());
        updateButtons();
    });

    QPointer<AIChatHistoryPickerView> self(this);
    auto* watcher = new QFutureWatcher<Listing>(this);
    // Connected before setFuture, so a task that ends at once is still noticed. The watcher is a
    // child of the view: if the view goes first, the watcher goes with it and the result is
    // dropped.
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher] {
        watcher->deleteLater();
        if (self)
            self->showListing(watcher->result());
    });
    watcher->setFuture(
        QtConcurrent::run(&BackgroundThread::pool(), [store = store_, initialSelectedSessionIDs, attachedData] {
            return list(store, initialSelectedSessionIDs, attachedData);
        }));
}

AIChatHistoryPickerView::~AIChatHistoryPickerView() = default;

// Runs once, when the listing arrives. Clearing loading_ lets the Select All button work, and
// either the grid or the empty label is shown, not both.
void AIChatHistoryPickerView::showListing(const Listing& listing) {
    loading_ = false;
    loadingIndicator_->stopAnimation();
    loadingIndicator_->hide();
    model_->setSessions(listing.sessions, listing.selected);
    const bool empty = listing.sessions.isEmpty();
    empty_->setVisible(empty);
    grid_->setVisible(!empty);
    toggleAll_->setVisible(!empty);
    updateButtons();
    QPointer<AIChatHistoryPickerView> self(this);
    for (const CaptureSession& session : listing.sessions) {
        auto* watcher = new QFutureWatcher<QImage>(this);
        // The id travels with the callback, since the image alone does not tell which card it
        // belongs to.
        connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, id = session.id] {
            watcher->deleteLater();
            if (self)
                self->model_->setThumbnail(id, watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(), [path = session.imagePath] {
            QImage image = ImageCodec::thumbnail(path, kThumbnailEdge);
            // When no thumbnail can be made, the full image is decoded instead and paint scales it
            // down.
            return image.isNull() ? ImageCodec::decodeFile(path) : image;
        }));
    }
}

// Counts the cards in each visual row by comparing their top edges. Six captures in four columns
// have tops t, t, t, t, t+96, t+96 and give 4 and 2.
QList<int> AIChatHistoryPickerView::rowSizes() const {
    QList<int> rows;
    int lastTop = INT_MIN;
    for (int row = 0; row < model_->rowCount(); ++row) {
        // visualRect is relative to the visible part, so the scroll position is added to get a
        // position within the whole grid.
        const int top = grid_->visualRect(model_->index(row)).top() + grid_->verticalScrollBar()->value();
        if (rows.isEmpty() || top != lastTop) {
            rows.append(0);
            lastTop = top;
        }
        ++rows.last();
    }
    return rows;
}

void AIChatHistoryPickerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid is fitted here and again whenever the viewport alone changes size, which
    // eventFilter catches.
    fitGrid();
    const QSize viewport = grid_->viewport()->size();
    loadingIndicator_->move((viewport.width() - loadingIndicator_->width()) / 2,
                            (viewport.height() - loadingIndicator_->height()) / 2);
}

// Four cards a row at any width: the last row keeps the width of the others.
void AIChatHistoryPickerView::fitGrid() {
    const int width = grid_->viewport()->width();
    // Integer division rounds down, so from a width of 160 four cells fit: 357 / 4 gives 89, and 4
    // times 89 is 356. Rounding up would push the fourth card to the next row.
    grid_->setGridSize(QSize(std::max(40, width / kColumns), kCardHeight + 6));
}

// Handles clicks on the viewport before the list view sees them. Presses and double clicks are
// consumed even beside a card, while a resize is passed on after the grid has been fitted.
bool AIChatHistoryPickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport()) {
        if (event->type() == QEvent::Resize)
            fitGrid();
        if (event->type() == QEvent::MouseButtonDblClick) {
            const QModelIndex index = grid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // The first click of a double click has already toggled the card through the press
            // branch, so attachSingle may find it ticked or not.
            if (index.isValid())
                attachSingle(index.data(AIChatHistoryPickerModel::SessionIDRole).toString());
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = grid_->indexAt(mouse->position().toPoint());
            // Other mouse buttons leave the ticks as they are, though their presses are consumed
            // too.
            if (index.isValid() && mouse->button() == Qt::LeftButton)
                toggle(index.data(AIChatHistoryPickerModel::SessionIDRole).toString());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AIChatHistoryPickerView::toggle(const QString& sessionID) {
    model_->setSelected(sessionID, !model_->selectedIDs().contains(sessionID));
    updateButtons();
}

// Nothing here listens to the model for selection changes, so this has to be called after each of
// them or the count and the labels go stale.
void AIChatHistoryPickerView::updateButtons() {
    const qsizetype count = model_->selectedIDs().size();
    attach_->setEnabled(count > 0);
    attach_->setText(count > 0 ? QStringLiteral("Attach (%1)").arg(count) : QStringLiteral("Attach"));
    // The check for an empty model matters because 0 selected of 0 sessions would otherwise read
    // "Deselect All".
    const bool all = !model_->sessions().isEmpty() && count == model_->sessions().size();
    toggleAll_->setText(all ? QStringLiteral("Deselect All") : QStringLiteral("Select All"));
}

void AIChatHistoryPickerView::attachSelected() {
    if (model_->selectedIDs().isEmpty())
        return;
    deliver(model_->selectedIDs());
}

// Delivers just this capture, even if others are ticked. A double click on a ticked card unticks
// it with its first press, so the tick is put back here before the buttons are updated.
void AIChatHistoryPickerView::attachSingle(const QString& sessionID) {
    if (!model_->selectedIDs().contains(sessionID))
        model_->setSelected(sessionID, true);
    updateButtons();
    deliver({sessionID});
}

void AIChatHistoryPickerView::deliver(QStringList ids) {
    // Paths are looked up on the UI thread, so the task does not touch the model. Going through
    // the ids in the outer loop keeps the order of selection.
    QList<QPair<QString, QString>> files;
    for (const QString& id : ids)
        for (const CaptureSession& session : model_->sessions())
            if (session.id == id)
                files.append({id, session.imagePath});
    QPointer<AIChatHistoryPickerView> self(this);
    auto* watcher = new QFutureWatcher<QList<AIChatHistoryAttachment>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher] {
        watcher->deleteLater();
        const QList<AIChatHistoryAttachment> picked = watcher->result();
        // onAttach is called on the view's thread, and only when at least one image could be
        // encoded; otherwise nothing is handed over.
        if (self && !picked.isEmpty() && self->onAttach)
            self->onAttach(picked);
    });
    watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(), [files] {
        QList<AIChatHistoryAttachment> picked;
        for (const auto& [id, path] : files) {
            const QByteArray png = reencodedPNG(path);
            // A file that gives no PNG is skipped and the others are still delivered, so fewer
            // images than were ticked may arrive.
            if (!png.isEmpty())
                picked.append({png, id});
        }
        return picked;
    }));
}
