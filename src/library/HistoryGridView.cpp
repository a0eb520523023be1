/*
 * Lays the captures out as cards under day headers and paints the ones in view. relayout() fills
 * cardRects_, headers_ and contentHeight_ in content coordinates, where y is 0 at the very top;
 * hit testing, keyboard moves, scrolling and painting read them and use verticalOffset() to get to
 * the viewport and back. A model reset, inserted rows, a resize or a switch of the snippet line
 * runs it again. Painting also tells the model which rows are in view and asks for their
 * thumbnails. Opening and deleting are only requested, by signal. setGridModel() has to come
 * before the first paint.
 */
#include "library/HistoryGridView.h"

#include "library/HistoryGridModel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <cmath>

HistoryGridView::HistoryGridView(QWidget* parent) : QAbstractItemView(parent) {
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(NoEditTriggers);
    setAccessibleName(QStringLiteral("Screenshot history"));
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

void HistoryGridView::setGridModel(HistoryGridModel* model) {
    // Set before setModel(), which resets the view: reset() runs relayout(), and that reads
    // model_.
    model_ = model;
    setModel(model);
    connect(model, &QAbstractItemModel::dataChanged, viewport(), [this] { viewport()->update(); });
    relayout();
}

void HistoryGridView::setShowsSnippet(bool shows) {
    if (showsSnippet_ == shows)
        return;
    showsSnippet_ = shows;
    relayout();
}

bool HistoryGridView::clickOpens(Qt::KeyboardModifiers modifiers) {
    return !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier));
}

HistoryGridView::KeyCommand HistoryGridView::keyCommand(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyCommand::open;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return KeyCommand::remove;
    default:
        return KeyCommand::none;
    }
}

// Both days must come from the same time zone, or a capture near midnight could land under the
// wrong title; relayout() takes today from the model's zone for this.
QString HistoryGridView::dayTitle(const QDate& day, const QDate& today) {
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return QLocale().toString(day, QLocale::LongFormat);
}

// Walks the rows once, with y as the top of the current line. With 3 columns, cards of 243 × 196,
// four captures today and one yesterday, the first header is at 0 and its lines at 34 and 34 + 196
// + 14 = 244. The second header is at 244 + 196 + 20 = 460 and its card at 494, so the content is
// 494 + 196 + 20 = 710 high. Cards start at x 20, 277 and 534.
void HistoryGridView::relayout() {
    cardRects_.clear();
    headers_.clear();
    metrics_ = HistoryGridLayout::metrics(viewport()->width(), showsSnippet_, metrics_);
    const int rows = model_ ? model_->rowCount() : 0;
    // Before the view has a width the card size is still invalid; a width of 800 is assumed so
    // that the rows have real rectangles until the first resize.
    if (metrics_.cardSize.isEmpty() && rows > 0)
        metrics_ = HistoryGridLayout::metrics(800, showsSnippet_, metrics_);
    const QSize card = metrics_.cardSize;
    int y = 0;
    int column = 0;
    QDate currentDay;
    const QDate today = model_ ? QDateTime::currentDateTime().toTimeZone(model_->timeZone()).date() : QDate();
    for (int row = 0; row < rows; ++row) {
        const QDate day = model_->day(row);
        // Captures of one day must be adjacent: a day that came back later would get a second
        // header.
        if (row == 0 || day != currentDay) {
            if (row > 0)
                y += card.height() + HistoryGridLayout::bottomInset;
            headers_.append(
                {QRect(0, y, viewport()->width(), HistoryGridLayout::headerHeight), dayTitle(day, today), 0});
            y += HistoryGridLayout::headerHeight;
            column = 0;
            currentDay = day;
        } else if (column == metrics_.columns) {
            column = 0;
            y += card.height() + HistoryGridLayout::spacing;
        }
        const int x = HistoryGridLayout::sideInset + column * (card.width() + HistoryGridLayout::spacing);
        cardRects_.append(QRect(QPoint(x, y), card));
        ++headers_.last().count;
        ++column;
    }
    contentHeight_ = rows > 0 ? y + card.height() + HistoryGridLayout::bottomInset : 0;
    updateGeometries();
    viewport()->update();
}

void HistoryGridView::updateGeometries() {
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content 710 high in a viewport of 500 scrolls from 0 to 210. When the range shrinks, Qt
    // pulls the current value back into it, so the view does not stay scrolled past the end.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void HistoryGridView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    relayout();
}

void HistoryGridView::reset() {
    // The base reset() also drops the selection and the current card, so a selection meant to
    // survive setEntries() has to be made again after it.
    QAbstractItemView::reset();
    hovered_ = QPersistentModelIndex();
    relayout();
}

void HistoryGridView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    relayout();
}

int HistoryGridView::verticalOffset() const {
    return verticalScrollBar()->value();
}

QRect HistoryGridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= cardRects_.size())
        return {};
    return cardRects_.at(index.row()).translated(0, -verticalOffset());
}

void HistoryGridView::scrollTo(const QModelIndex& index, ScrollHint) {
    const QRect rect = visualRect(index);
    if (rect.isEmpty())
        return;
    // Scrolling up leaves an extra 34 above the card, so that a day header right above it shows as
    // well. Scrolling down ends with the card's last pixel row on the viewport's last: from offset
    // 0, a bottom of 620 in a height of 500 gives 121, and 620 - 121 = 499.
    if (rect.top() < 0)
        verticalScrollBar()->setValue(verticalOffset() + rect.top() - HistoryGridLayout::headerHeight);
    else if (rect.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalOffset() + rect.bottom() - viewport()->height() + 1);
}

// Cards lie in reading order, so their bottoms never decrease: the first card that reaches down to y.
int HistoryGridView::firstCardReaching(int y) const {
    return int(std::lower_bound(cardRects_.cbegin(), cardRects_.cend(), y,
                                [](const QRect& card, int at) { return card.bottom() < at; }) -
               cardRects_.cbegin());
}

QModelIndex HistoryGridView::indexAt(const QPoint& point) const {
    const QPoint content = point + QPoint(0, verticalOffset());
    // The search begins at the first line that can hold the point and ends at the first card below
    // it. A point on a header or in a gap between cards gives an invalid index.
    for (int row = firstCardReaching(content.y()); row < cardRects_.size(); ++row) {
        const QRect& card = cardRects_.at(row);
        if (card.top() > content.y())
            break;
        if (card.contains(content))
            return model_->index(row);
    }
    return {};
}

QModelIndex HistoryGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = int(cardRects_.size());
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model_->index(0);
    const int row = current.row();
    const QRect from = cardRects_.at(row);
    // best starts as the current row, so Up in the first line and Down in the last stay put. From
    // a card at x 534 into a line with cards at 20 and 277, the distances are 514 and 257, and the
    // second card wins.
    auto nearestInLine = [&](int direction) {
        // The card of the next line up or down whose column is closest.
        int best = row;
        int bestLineY = direction > 0 ? INT_MAX : INT_MIN;
        int bestDx = INT_MAX;
        for (int i = 0; i < rows; ++i) {
            const QRect r = cardRects_.at(i);
            const bool beyond = direction > 0 ? r.top() > from.top() : r.top() < from.top();
            if (!beyond)
                continue;
            const bool closerLine = direction > 0 ? r.top() < bestLineY : r.top() > bestLineY;
            const int dx = std::abs(r.left() - from.left());
            // A nearer line replaces the choice whatever its column, since the distance across
            // counts only within one line.
            if (closerLine || (r.top() == bestLineY && dx < bestDx)) {
                best = i;
                bestLineY = r.top();
                bestDx = dx;
            }
        }
        return best;
    };
    switch (action) {
    case MoveLeft:
    case MovePrevious:
        return model_->index(std::max(0, row - 1));
    case MoveRight:
    case MoveNext:
        return model_->index(std::min(rows - 1, row + 1));
    case MoveUp:
        return model_->index(nearestInLine(-1));
    case MoveDown:
        return model_->index(nearestInLine(1));
    case MoveHome:
        return model_->index(0);
    case MoveEnd:
        return model_->index(rows - 1);
    default:
        return current;
    }
}

// Only one card can be selected, so the rectangle's centre is enough to pick it. A centre on a
// header or in a gap clears the selection, whatever command asks for.
void HistoryGridView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const QModelIndex index = indexAt(rect.center());
    if (index.isValid())
        selectionModel()->select(index, command);
    else
        selectionModel()->clearSelection();
}

QRegion HistoryGridView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QModelIndex& index : selection.indexes())
        region += visualRect(index).adjusted(-2, -2, 2, 2);
    return region;
}

void HistoryGridView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex hit = indexAt(event->position().toPoint());
    // The base class goes first, so that the pressed card is already selected when openRequested
    // is emitted.
    QAbstractItemView::mousePressEvent(event);
    pressHandled_ = true;
    if (hit.isValid() && event->button() == Qt::LeftButton && clickOpens(event->modifiers()))
        Q_EMIT openRequested(hit);
}

// A second click soon after the first may arrive as a double click alone: it opens like a press.
void HistoryGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // In the usual order of press, release and double click, the release has already cleared
    // pressHandled_, so the second click opens its card as well. It is still true only after a
    // press with no release yet.
    const bool pressSeen = pressHandled_;
    QAbstractItemView::mouseDoubleClickEvent(event);
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (!pressSeen && hit.isValid() && event->button() == Qt::LeftButton && clickOpens(event->modifiers())) {
        selectionModel()->setCurrentIndex(hit, QItemSelectionModel::ClearAndSelect);
        Q_EMIT openRequested(hit);
    }
}

void HistoryGridView::mouseReleaseEvent(QMouseEvent* event) {
    pressHandled_ = false;
    QAbstractItemView::mouseReleaseEvent(event);
}

void HistoryGridView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (hit != hovered_) {
        hovered_ = hit;
        viewport()->update();
    }
    QAbstractItemView::mouseMoveEvent(event);
}

void HistoryGridView::leaveEvent(QEvent* event) {
    hovered_ = QPersistentModelIndex();
    viewport()->update();
    QAbstractItemView::leaveEvent(event);
}

void HistoryGridView::keyPressEvent(QKeyEvent* event) {
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    const KeyCommand command = keyCommand(event->key());
    // Without a selection the key goes on to the base class, which also turns the arrow keys into
    // moveCursor() calls. A handled key stops here, so Enter is not processed a second time there.
    if (command != KeyCommand::none && !selected.isEmpty()) {
        if (command == KeyCommand::open)
            Q_EMIT openRequested(selected.first());
        else
            Q_EMIT deleteRequested(selected.first());
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void HistoryGridView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex hit = indexAt(event->pos());
    if (!hit.isValid() || !menuProvider)
        return;
    // Selects the card before the menu is built, so that the menu and the highlight mean the same
    // capture.
    selectionModel()->setCurrentIndex(hit, QItemSelectionModel::ClearAndSelect);
    if (QMenu* menu = menuProvider(hit)) {
        // popup() returns at once and the menu deletes itself on closing, so menuProvider has to
        // hand over a new heap-allocated menu each time.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

bool HistoryGridView::isDark() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

// Fonts, colours and metrics are built once per paint and shared by its cards. The metrics have
// initialisers because QFontMetrics has no default constructor.
struct HistoryGridView::CardStyle {
    bool dark = false;
    QColor text, secondary, placeholder, window;
    QFont titleFont, small, badgeFont;
    QFontMetrics titleMetrics{QFont()}, smallMetrics{QFont()}, badgeMetrics{QFont()};
};

void HistoryGridView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalOffset();
    // The dirty area is moved into content coordinates and the painter shifted by the scroll
    // offset, so the stored rectangles are compared and drawn as they are.
    const QRect visible = event->rect().translated(0, offset);
    painter.translate(0, -offset);
    QFont headerFont = font();
    headerFont.setPointSizeF(13 * 0.75 * 1.333);
    headerFont.setWeight(QFont::DemiBold);
    const QColor text = palette().color(QPalette::WindowText);
    for (const Header& header : headers_) {
        if (!header.rect.intersects(visible))
            continue;
        painter.setFont(headerFont);
        painter.setPen(text);
        const QRect titleRect =
            header.rect.adjusted(HistoryGridLayout::sideInset, 0, -HistoryGridLayout::sideInset, -10);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignBottom, header.title);
        const int titleWidth = QFontMetrics(headerFont).horizontalAdvance(header.title);
        QFont countFont = font();
        painter.setFont(countFont);
        QColor tertiary = text;
        tertiary.setAlphaF(0.45);
        painter.setPen(tertiary);
        painter.drawText(titleRect.adjusted(titleWidth + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom,
                         QString::number(header.count));
    }
    CardStyle style;
    style.dark = isDark();
    style.text = text;
    style.secondary = text;
    style.secondary.setAlphaF(0.6);
    style.placeholder = text;
    style.placeholder.setAlphaF(0.3);
    style.window = palette().color(QPalette::Window);
    style.window.setAlphaF(0.92);
    style.titleFont = font();
    style.titleFont.setWeight(QFont::Medium);
    style.small = font();
    style.small.setPointSizeF(font().pointSizeF() * 0.88);
    style.badgeFont = font();
    style.badgeFont.setWeight(QFont::DemiBold);
    style.titleMetrics = QFontMetrics(style.titleFont);
    style.smallMetrics = QFontMetrics(style.small);
    style.badgeMetrics = QFontMetrics(style.badgeFont);
    // Uses the whole viewport, not the dirty area: a partial repaint would otherwise narrow the
    // range, and the model would drop waiting thumbnails of cards still in view. The range has to
    // be set before requestThumbnail(), which may start loads at once and checks them against it.
    const QRect shown = viewport()->rect().translated(0, offset);
    int lastShown = firstCardReaching(shown.top());
    while (lastShown < cardRects_.size() && cardRects_.at(lastShown).top() <= shown.bottom())
        ++lastShown;
    model_->setVisibleRows(firstCardReaching(shown.top()), lastShown - 1);
    for (int row = firstCardReaching(visible.top()); row < cardRects_.size(); ++row) {
        const QRect rect = cardRects_.at(row);
        if (rect.top() > visible.bottom())
            break;
        if (!rect.intersects(visible))
            continue;
        const QModelIndex index = model_->index(row);
        model_->requestThumbnail(row);
        paintCard(painter, index, rect, style);
    }
}

// Paints a card's background, border and picture well once per look and reuses the pixmap. The key
// names everything the drawing depends on; a new input has to be added to it, or old plates would
// be shown. The reference points into plates_ and holds only until the next call, which may clear
// or grow the hash.
const QPixmap& HistoryGridView::cardPlate(const QSize& size, bool selected, bool hovered) const {
    const bool dark = isDark();
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor base = palette().color(QPalette::Base);
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2:%3%4%5:%6:%7:%8")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(int(selected))
                            .arg(int(hovered))
                            .arg(int(dark))
                            .arg(accent.rgba())
                            .arg(base.rgba())
                            .arg(ratio);
    auto it = plates_.find(key);
    if (it != plates_.end())
        return *it;
    if (plates_.size() > 32) // an old width or palette
        plates_.clear();
    // Sized in device pixels but drawn in logical ones: a 243 × 196 card at ratio 2 gets a pixmap
    // of 486 × 392.
    QPixmap plate(size * ratio);
    plate.setDevicePixelRatio(ratio);
    plate.fill(Qt::transparent);
    QPainter painter(&plate);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect rect(QPoint(0, 0), size);
    QColor background, border;
    int borderWidth = 1;
    if (selected) {
        background = accent;
        background.setAlphaF(dark ? 0.18 : 0.10);
        border = accent;
        borderWidth = 2;
    } else {
        background = dark ? QColor(255, 255, 255, hovered ? 20 : 10) : base;
        border = dark ? QColor(255, 255, 255, hovered ? 41 : 20) : QColor(0, 0, 0, hovered ? 36 : 20);
    }
    QPainterPath card;
    card.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(card, background);
    painter.setPen(QPen(border, borderWidth));
    painter.drawPath(card);
    // The picture in a 16:10 well.
    const QRect well(6, 6, rect.width() - 12, int(std::round((rect.width() - 12) * 0.625)));
    QPainterPath wellPath;
    wellPath.addRoundedRect(QRectF(well), 8, 8);
    painter.fillPath(wellPath, dark ? QColor::fromRgbF(0.1, 0.1, 0.1) : QColor::fromRgbF(0.93, 0.93, 0.93));
    // Ended before the plate is stored, because copying a pixmap that is still being painted on
    // makes a deep copy.
    painter.end();
    return *plates_.insert(key, plate);
}

void HistoryGridView::paintCard(QPainter& painter, const QModelIndex& index, const QRect& rect,
                                const CardStyle& style) const {
    const bool dark = style.dark;
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const bool hovered = index == hovered_;
    const QColor& text = style.text;
    const QColor& secondary = style.secondary;
    painter.drawPixmap(rect.topLeft(), cardPlate(rect.size(), selected, hovered));

    // This is the well of cardPlate() moved to the card. The 12 and 0.625 also set the card height
    // in HistoryGridLayout, so the three places change together. A card 243 wide has a well of 231
    // × 144.
    const QRect well(rect.left() + 6, rect.top() + 6, rect.width() - 12, int(std::round((rect.width() - 12) * 0.625)));
    const QImage image = index.data(HistoryGridModel::ThumbnailRole).value<QImage>();
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        const QRect inset = well.adjusted(10, 10, -10, -10);
        // The smaller ratio keeps the whole picture visible: in the 211 × 124 left inside that
        // well, a 640 × 400 image gets min(0.31, 0.33) = 0.31 and is drawn at about 198 × 124.
        const double scale = std::min(double(inset.height()) / image.height(), double(inset.width()) / image.width());
        const int w = int(std::floor(image.width() * scale));
        const int h = int(std::floor(image.height() * scale));
        const QRect target(int(std::round(inset.center().x() - w * 0.5)), int(std::round(inset.center().y() - h * 0.5)),
                           w, h);
        painter.fillRect(target.translated(0, 1), QColor(0, 0, 0, dark ? 110 : 40));
        painter.drawImage(target, image);
    } else {
        // Shown while the thumbnail loads as well as when the file gives no picture; both arrive
        // here as a null image.
        painter.setPen(style.placeholder);
        const QRect icon(well.center().x() - 10, well.center().y() - 8, 20, 16);
        painter.drawRoundedRect(icon, 2, 2);
        painter.drawEllipse(QPoint(icon.left() + 6, icon.top() + 5), 2, 2);
    }
    // AI badge.
    const int aiCount = index.data(HistoryGridModel::AICountRole).toInt();
    if (aiCount > 0) {
        const QString label = QStringLiteral("✦ %1").arg(aiCount);
        const int width = style.badgeMetrics.horizontalAdvance(label) + 13;
        const QRect badge(well.right() - 6 - width, well.top() + 6, width, 18);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(badge), 9, 9);
        painter.fillPath(pill, style.window);
        painter.setFont(style.badgeFont);
        painter.setPen(QColor(0xAF, 0x52, 0xDE));
        painter.drawText(badge, Qt::AlignCenter, label);
    }
    // Title, subtitle and, while searching, the snippet.
    const int textLeft = rect.left() + 10;
    const int textWidth = rect.width() - 20;
    painter.setFont(style.titleFont);
    painter.setPen(text);
    const QFontMetrics& titleMetrics = style.titleMetrics;
    // QRect::bottom() is the last row inside the well, so adding 9 leaves 8 free rows above the
    // title.
    const int titleTop = well.bottom() + 9;
    painter.drawText(QRect(textLeft, titleTop, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    const QFont& small = style.small;
    painter.setFont(small);
    painter.setPen(secondary);
    const QFontMetrics& smallMetrics = style.smallMetrics;
    const int subtitleTop = titleTop + titleMetrics.height() + 2;
    painter.drawText(
        QRect(textLeft, subtitleTop, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(index.data(HistoryGridModel::SubtitleRole).toString(), Qt::ElideRight, textWidth));
    // Only the taller card has room for the snippet. Returning here also keeps the model from
    // building one, which it does on the first request.
    if (!showsSnippet_)
        return;
    const QString snippet = index.data(HistoryGridModel::SnippetRole).toString();
    if (snippet.isEmpty())
        return;
    QList<QTextLayout::FormatRange> formats;
    for (const QVariant& value : index.data(HistoryGridModel::HighlightRangesRole).toList()) {
        // x is the start and y the length of a highlight: 15 and 10 in a snippet of 20 characters
        // would end at 25, so that one is left out.
        const QPoint range = value.toPoint();
        if (range.x() < 0 || range.y() <= 0 || range.x() + range.y() > snippet.size())
            continue; // a range past the end of the text is stale; skip it
        QTextLayout::FormatRange format;
        format.start = range.x();
        format.length = range.y();
        format.format.setForeground(text);
        format.format.setBackground(QColor(255, 204, 0, 89));
        formats << format;
    }
    QTextLayout layout(snippet, small);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // At most two lines are made, and the rest of the text is not drawn. The width is set before
    // height() is read, as it decides what the line holds.
    for (int line = 0; line < 2; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(textWidth);
        textLine.setPosition(QPointF(0, y));
        y += textLine.height();
    }
    layout.endLayout();
    painter.setPen(secondary);
    painter.save();
    // Two lines of 16 would need 32, so their last 4 rows are cut at the 28 allowed. save() and
    // restore() keep this clip from applying to the cards painted next.
    painter.setClipRect(QRect(textLeft, subtitleTop + smallMetrics.height() + 6, textWidth, 28));
    layout.draw(&painter, QPointF(textLeft, subtitleTop + smallMetrics.height() + 6));
    painter.restore();
}
