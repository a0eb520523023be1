/*
 * Groups chats by age into a flat list of rows, filters them by a search text, and draws and
 * handles clicks on those rows without Qt's own selection. The view hands the chats to the model
 * and then asks for a rebuild with the search text and the current time; typing in the search
 * field runs the same rebuild. The delegate paints from the model's roles, and the list widget
 * works out the same button rectangle again to tell a delete from a select. Clicks leave through
 * the owner's callbacks and change nothing here: the rows follow when the owner passes in new
 * chats.
 */
#include "ai/chat/AIChatSidebarView.h"

#include "platform/Appearance.h"
#include "platform/Clock.h"
#include "platform/IconSet.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

namespace {
constexpr int kHeaderHeight = 28;
constexpr int kRowHeight = 50;
constexpr int kEmptyHeight = 44;
constexpr int kDeleteSize = 26;

// Painting and hit testing share this, so both must pass the same rectangle: the row without its
// one-pixel margins. For a row with right() 199 and a vertical centre of 25, the button starts at
// x 199 - 6 - 26 = 167 and y 25 - 13 = 12.
QRect deleteRect(const QRect& row) {
    return QRect(row.right() - 6 - kDeleteSize, row.center().y() - kDeleteSize / 2, kDeleteSize, kDeleteSize);
}

class SidebarDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        switch (AIChatSidebarModel::Kind(index.data(AIChatSidebarModel::KindRole).toInt())) {
        case AIChatSidebarModel::Kind::header:
            return {0, kHeaderHeight};
        case AIChatSidebarModel::Kind::empty:
            return {0, kEmptyHeight};
        case AIChatSidebarModel::Kind::chat:
            break;
        }
        // The two extra pixels are a margin, one above and one below. paint() and the click
        // handler take them off again before they place anything.
        return {0, kRowHeight + 2};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = option.palette;
        const QColor text = palette.color(QPalette::WindowText);
        QColor secondary = text;
        secondary.setAlphaF(0.6);
        QColor tertiary = text;
        tertiary.setAlphaF(0.4);
        const auto kind = AIChatSidebarModel::Kind(index.data(AIChatSidebarModel::KindRole).toInt());
        QFont font = option.font;
        if (kind == AIChatSidebarModel::Kind::header) {
            font.setPointSizeF(8.5);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(secondary);
            painter->drawText(option.rect.adjusted(10, 0, -10, -4), Qt::AlignLeft | Qt::AlignBottom,
                              index.data(Qt::DisplayRole).toString());
        } else if (kind == AIChatSidebarModel::Kind::empty) {
            font.setPointSizeF(8.5);
            painter->setFont(font);
            painter->setPen(tertiary);
            painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        } else {
            const QRect row = option.rect.adjusted(0, 1, 0, -1);
            const bool hovered = option.state & QStyle::State_MouseOver;
            const bool pressed = (option.state & QStyle::State_Sunken) != 0;
            QColor background = Qt::transparent;
            // The order is the precedence: pressed wins over selected, and selected over hovered,
            // so a selected chat looks the same under the mouse until it is pressed.
            if (pressed) {
                background = text;
                background.setAlphaF(0.10);
            } else if (index.data(AIChatSidebarModel::SelectedRole).toBool()) {
                background = palette.color(QPalette::Highlight);
                background.setAlphaF(0.14);
            } else if (hovered) {
                background = text;
                background.setAlphaF(0.05);
            }
            painter->setPen(Qt::NoPen);
            painter->setBrush(background);
            painter->drawRoundedRect(row, 8, 8);
            // Under the mouse the text gives up 36 pixels on the right instead of 8, because the
            // delete button starts 32 pixels in from that edge. The text is therefore elided anew
            // when the mouse enters or leaves the row.
            const QRect textRect = row.adjusted(10, 7, hovered ? -(kDeleteSize + 10) : -8, -7);
            font.setPointSizeF(10);
            font.setWeight(QFont::Medium);
            painter->setFont(font);
            painter->setPen(text);
            const QFontMetrics titleMetrics(font);
            painter->drawText(
                textRect, Qt::AlignLeft | Qt::AlignTop,
                titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
            QFont small = option.font;
            small.setPointSizeF(8.75);
            painter->setFont(small);
            painter->setPen(secondary);
            QString preview = index.data(AIChatSidebarModel::PreviewRole).toString();
            if (preview.isEmpty())
                preview = QStringLiteral("Start a conversation");
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignBottom,
                              QFontMetrics(small).elidedText(preview, Qt::ElideRight, textRect.width()));
            if (hovered) {
                // The pixmap is made at the painter's device pixel ratio to stay sharp. It is
                // therefore centred by its device-independent size, not by its pixel count.
                const QPixmap trash = IconSet::pixmap(QStringLiteral("trash"), 10, secondary, SymbolWeight::medium,
                                                      painter->device()->devicePixelRatioF());
                const QRect target = deleteRect(row);
                const QSizeF size = trash.deviceIndependentSize();
                painter->drawPixmap(QPointF(target.center()) - QPointF(size.width() / 2, size.height() / 2), trash);
            }
        }
        painter->restore();
    }
};

// Clicks on a chat select it, or delete it when they land on its delete button; the context menu
// offers "Delete Chat".
class SidebarList final : public QListView {
public:
    SidebarList(AIChatSidebarView* sidebar, QWidget* parent) : QListView(parent), sidebar_(sidebar) {
        // The delegate shows the delete button only in the hovered state, so the list needs mouse
        // movement and hover events without a button held down.
        setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        QListView::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton || !index.isValid())
            return;
        if (AIChatSidebarModel::Kind(index.data(AIChatSidebarModel::KindRole).toInt()) !=
            AIChatSidebarModel::Kind::chat)
            return;
        // The id is copied out before a callback runs, since a callback that leads to a rebuild
        // resets the model and makes the index stale.
        const QString id = index.data(AIChatSidebarModel::SessionIDRole).toString();
        // The same one-pixel margins come off as in paint(), or the clickable area would not match
        // the drawn button.
        if (deleteRect(visualRect(index).adjusted(0, 1, 0, -1)).contains(event->position().toPoint())) {
            if (sidebar_->onDeleteSession)
                sidebar_->onDeleteSession(id);
        } else if (sidebar_->onSelectSession) {
            sidebar_->onSelectSession(id);
        }
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid() || AIChatSidebarModel::Kind(index.data(AIChatSidebarModel::KindRole).toInt()) !=
                                    AIChatSidebarModel::Kind::chat)
            return;
        // The id is held by value because exec() runs its own event loop, in which the rows may be
        // rebuilt while the menu is open.
        const QString id = index.data(AIChatSidebarModel::SessionIDRole).toString();
        QMenu menu(this);
        QPointer<AIChatSidebarView> sidebar(sidebar_);
        menu.addAction(QStringLiteral("Delete Chat"), this, [sidebar, id] {
            if (sidebar && sidebar->onDeleteSession)
                sidebar->onDeleteSession(id);
        });
        menu.exec(event->globalPos());
    }

private:
    AIChatSidebarView* sidebar_;
};
} // namespace

// Stores the chats and their times but leaves the rows alone. Existing rows point into the list by
// position, so rebuild() must follow before they are read again, as
// AIChatSidebarView::setSessions() does. updatedMSecs_ runs parallel to sessions_, with the same
// index in both.
void AIChatSidebarModel::setSessions(const QList<AIChatSession>& sessions) {
    sessions_ = sessions;
    updatedMSecs_.clear();
    updatedMSecs_.reserve(sessions.size());
    for (const AIChatSession& session : sessions)
        updatedMSecs_.append(session.updatedAt.toMSecsSinceEpoch());
}

// Makes all rows anew inside a model reset. Chats are taken in the order of sessions_ and appended
// to their group, so the order within a group is the one setSessions() was given; nothing is
// sorted here.
void AIChatSidebarModel::rebuild(const std::optional<QString>& selectedID, const QString& query, const QDateTime& now) {
    beginResetModel();
    items_.clear();
    selectedID_ = selectedID;
    // A query of nothing but spaces counts as no query and lists the chats unfiltered.
    const QString q = query.trimmed();
    // Today, This Week, Last Week, Earlier: the same local day as now; else at or after the start of
    // today minus 7, then minus 14 days (a boundary the calendar cannot form falls back to the one
    // before it). The chats are placed by comparing instants with these boundaries, worked out once:
    // converting each chat's time to local time looks up the time zone, far too slow to repeat for
    // thousands of chats on every keystroke.
    const QDate today = now.toLocalTime().date();
    const QDateTime startOfToday = today.startOfDay();
    const qint64 todayStart = startOfToday.toMSecsSinceEpoch();
    // Taken from the calendar rather than by adding 24 hours, since a day on which the clocks
    // change is shorter or longer.
    const qint64 tomorrowStart = today.addDays(1).startOfDay().toMSecsSinceEpoch();
    const QDateTime weekStart = startOfToday.isValid() ? startOfToday.addDays(-7) : startOfToday;
    const QDateTime twoWeeksStart = weekStart.isValid() ? startOfToday.addDays(-14) : weekStart;
    const qint64 weekStartMSecs = weekStart.toMSecsSinceEpoch();
    const qint64 twoWeeksStartMSecs = twoWeeksStart.toMSecsSinceEpoch();
    std::array<QList<int>, 4> groups;
    for (int i = 0; i < sessions_.size(); ++i) {
        const AIChatSession& session = sessions_[i];
        if (!q.isEmpty() && !session.title.contains(q, Qt::CaseInsensitive) &&
            !session.preview.contains(q, Qt::CaseInsensitive))
            continue;
        const qint64 updated = updatedMSecs_[i];
        // The first test that holds decides. If today is the 20th, the week starts on the 13th and
        // the two weeks on the 6th: the 13th at 00:00 is This Week, the 12th at 23:59 Last Week,
        // and the 5th Earlier. A time from tomorrow on fails the first test and passes the second,
        // so it lands in This Week.
        const int group = updated >= todayStart && updated < tomorrowStart ? 0
                          : updated >= weekStartMSecs                      ? 1
                          : updated >= twoWeeksStartMSecs                  ? 2
                                                                           : 3;
        groups[size_t(group)].append(i);
    }
    static const std::array<QString, 4> titles = {QStringLiteral("Today"), QStringLiteral("This Week"),
                                                  QStringLiteral("Last Week"), QStringLiteral("Earlier")};
    for (size_t group = 0; group < groups.size(); ++group) {
        // A group without chats gets no heading.
        if (groups[group].isEmpty())
            continue;
        items_.append({Kind::header, titles[group]});
        for (int i : groups[group])
            items_.append({Kind::chat, sessions_[i].title, i});
    }
    // After a rebuild there is at least one row, and its text tells an empty history from a search
    // without matches.
    if (items_.isEmpty())
        items_.append(
            {Kind::empty, q.isEmpty() ? QStringLiteral("No chats yet") : QStringLiteral("No matching chats")});
    endResetModel();
}

int AIChatSidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant AIChatSidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const Item& item = items_[index.row()];
    static const AIChatSession none;
    // Headings and the empty line read from one blank session, so the chat roles below need no
    // test of their own and give blank values for them. Both sides are const references, so no
    // session is copied.
    const AIChatSession& session = item.kind == Kind::chat ? sessions_[item.session] : none;
    switch (role) {
    case Qt::DisplayRole:
        return item.text;
    case Qt::ToolTipRole:
        return item.kind == Kind::chat ? QVariant(session.title) : QVariant();
    case Qt::AccessibleTextRole:
        if (item.kind != Kind::chat)
            return item.text;
        return session.preview.isEmpty() ? session.title
                                         : QString(session.title + QStringLiteral(", ") + session.preview);
    case KindRole:
        return int(item.kind);
    case SessionIDRole:
        return session.id;
    case PreviewRole:
        return session.preview;
    case SelectedRole:
        // The kind is tested first, so a heading is not marked whatever its blank id compares to.
        // An unset selection equals no id, which leaves every chat unmarked.
        return item.kind == Kind::chat && selectedID_ == session.id;
    default:
        return {};
    }
}

// Chats are enabled but not selectable, because the highlight comes from SelectedRole. Headings
// and the empty line have no flags and cannot be used.
Qt::ItemFlags AIChatSidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || items_[index.row()].kind != Kind::chat)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

AIChatSidebarView::AIChatSidebarView(QWidget* parent)
    : QWidget(parent), search_(new QLineEdit(this)), clear_(new QToolButton(this)), list_(new SidebarList(this, this)),
      model_(new AIChatSidebarModel(this)) {
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setFixedHeight(28);
    clear_->setIcon(IconSet::icon(QStringLiteral("trash"), Appearance::color(SystemColor::tertiaryLabel, this), 12));
    clear_->setToolTip(QStringLiteral("Clear Chat History"));
    clear_->setAccessibleName(QStringLiteral("Clear Chat History"));
    clear_->setAutoRaise(true);
    clear_->setFixedSize(26, 26);
    clear_->setEnabled(false);
    list_->setModel(model_);
    list_->setItemDelegate(new SidebarDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    // The delegate draws the selected chat from the model, so a selection kept by the view as well
    // could disagree with it.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(10, 8, 8, 0);
    top->setSpacing(4);
    top->addWidget(search_, 1);
    top->addWidget(clear_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(top);
    auto* listBox = new QHBoxLayout;
    listBox->setContentsMargins(10, 0, 10, 12);
    listBox->addWidget(list_);
    layout->addLayout(listBox, 1);
    connect(search_, &QLineEdit::textChanged, this, [this] { reloadRows(); });
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (onClearHistory)
            onClearHistory();
    });
    // Fills the list once before any chats arrive, so that it opens with the empty line instead of
    // a blank area.
    reloadRows();
}

void AIChatSidebarView::setSessions(const QList<AIChatSession>& sessions, const std::optional<QString>& selectedID) {
    model_->setSessions(sessions);
    selectedID_ = selectedID;
    // Depends on the whole history, not on the filtered rows, so a search without matches leaves
    // the button enabled.
    clear_->setEnabled(!sessions.isEmpty());
    reloadRows();
}

// Reads the search text and the clock afresh on each call. Calling it after midnight is thus
// enough to move chats to their new headings, with no need to set them again.
void AIChatSidebarView::reloadRows() {
    model_->rebuild(selectedID_, search_->text(), Clock::shared().now());
}
