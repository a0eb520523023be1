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

namespace {
constexpr int kHeaderHeight = 28;
constexpr int kRowHeight = 50;
constexpr int kEmptyHeight = 44;
constexpr int kDeleteSize = 26;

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
        const QString id = index.data(AIChatSidebarModel::SessionIDRole).toString();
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

QString AIChatSidebarModel::groupTitle(const QDateTime& updatedAt, const QDateTime& now) {
    const QDateTime localNow = now.toLocalTime();
    const QDateTime local = updatedAt.toLocalTime();
    if (local.date() == localNow.date())
        return QStringLiteral("Today");
    const QDateTime startOfToday = localNow.date().startOfDay();
    const QDateTime weekStart = startOfToday.isValid() ? startOfToday.addDays(-7) : startOfToday;
    const QDateTime twoWeeksStart = weekStart.isValid() ? startOfToday.addDays(-14) : weekStart;
    if (local >= weekStart)
        return QStringLiteral("This Week");
    if (local >= twoWeeksStart)
        return QStringLiteral("Last Week");
    return QStringLiteral("Earlier");
}

void AIChatSidebarModel::rebuild(const QList<AIChatSession>& sessions, const std::optional<QString>& selectedID,
                                 const QString& query, const QDateTime& now) {
    beginResetModel();
    items_.clear();
    selectedID_ = selectedID;
    const QString q = query.trimmed();
    QList<AIChatSession> visible;
    for (const AIChatSession& session : sessions)
        if (q.isEmpty() || session.title.contains(q, Qt::CaseInsensitive) ||
            session.preview.contains(q, Qt::CaseInsensitive))
            visible.append(session);
    if (visible.isEmpty()) {
        items_.append(
            {Kind::empty, q.isEmpty() ? QStringLiteral("No chats yet") : QStringLiteral("No matching chats"), {}});
    } else {
        for (const QString& group : {QStringLiteral("Today"), QStringLiteral("This Week"), QStringLiteral("Last Week"),
                                     QStringLiteral("Earlier")}) {
            bool headed = false;
            for (const AIChatSession& session : visible) {
                if (groupTitle(session.updatedAt, now) != group)
                    continue;
                if (!headed) {
                    items_.append({Kind::header, group, {}});
                    headed = true;
                }
                items_.append({Kind::chat, session.title, session});
            }
        }
    }
    endResetModel();
}

int AIChatSidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant AIChatSidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const Item& item = items_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return item.text;
    case Qt::ToolTipRole:
        return item.kind == Kind::chat ? QVariant(item.session.title) : QVariant();
    case Qt::AccessibleTextRole:
        if (item.kind != Kind::chat)
            return item.text;
        return item.session.preview.isEmpty()
                   ? item.session.title
                   : QString(item.session.title + QStringLiteral(", ") + item.session.preview);
    case KindRole:
        return int(item.kind);
    case SessionIDRole:
        return item.session.id;
    case PreviewRole:
        return item.session.preview;
    case SelectedRole:
        return item.kind == Kind::chat && selectedID_ == item.session.id;
    default:
        return {};
    }
}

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
    reloadRows();
}

void AIChatSidebarView::setSessions(const QList<AIChatSession>& sessions, const std::optional<QString>& selectedID) {
    sessions_ = sessions;
    selectedID_ = selectedID;
    clear_->setEnabled(!sessions.isEmpty());
    reloadRows();
}

void AIChatSidebarView::reloadRows() {
    model_->rebuild(sessions_, selectedID_, search_->text(), Clock::shared().now());
}
