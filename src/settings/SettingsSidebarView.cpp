/*
 * Lists the settings tabs as rows of an item model and paints them with a delegate of its own. The
 * constructor fills the model once; the roles on a row tell the delegate what to draw and tell the
 * view which tab the row stands for. A change of the current row by the user goes out through
 * onSelect, while selectTab moves the highlight under a flag that keeps onSelect quiet. Later only
 * the account row's texts change, through refreshAccount.
 */
#include "settings/SettingsSidebarView.h"

#include "ai/providers/AIProviderID.h"
#include "cloud/CloudAuthManager.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace {
using RowKind = SettingsSidebarView::RowKind;

// The badge is kept as a system colour and not as a QColor, because its value depends on light or
// dark mode and is resolved at paint time.
struct TabLook {
    const char* symbol;
    SystemColor badge;
};

TabLook lookOf(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return {"gearshape.fill", SystemColor::gray};
    case SettingsTab::capture:
        return {"camera.viewfinder", SystemColor::blue};
    case SettingsTab::shortcuts:
        return {"command", SystemColor::indigo};
    case SettingsTab::aiActions:
        return {"sparkles", SystemColor::purple};
    case SettingsTab::providers:
        return {"key.horizontal.fill", SystemColor::brown};
    case SettingsTab::history:
        return {"photo.on.rectangle.angled", SystemColor::pink};
    case SettingsTab::mcp:
        return {"server.rack", SystemColor::cyan};
    case SettingsTab::account:
        return {"person.crop.circle.fill", SystemColor::blue};
    case SettingsTab::about:
        return {"info", SystemColor::teal};
    }
    return {"gearshape.fill", SystemColor::gray};
}

// Full row height in pixels; paint takes one pixel off at the top and bottom, so a 30-pixel tab
// row has a 28-pixel highlight.
int heightOf(RowKind kind) {
    switch (kind) {
    case RowKind::header:
        return 24;
    case RowKind::tab:
        return 30;
    case RowKind::account:
        return 52;
    case RowKind::spacer:
        return 8;
    }
    return 30;
}

// Draws rows entirely by itself: the base paint is not called, so the highlight, the text and the
// icon come from here alone.
class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // 210 - 16 leaves a hint of 194 pixels, narrower than the fixed view. The kind is read
        // back from the integer that makeRow stored.
        return {SettingsSidebarView::fixedWidth - 16,
                heightOf(RowKind(index.data(SettingsSidebarView::kindRole).toInt()))};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto kind = RowKind(index.data(SettingsSidebarView::kindRole).toInt());
        const bool dark = Appearance::isDark(option.widget);
        const bool selected = option.state & QStyle::State_Selected;
        // The painter is shared with the other rows, so the pens, fonts and render hint set below
        // are undone by the restore at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(8, 1, -8, -1);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Appearance::color(SystemColor::controlAccent, dark));
            painter->drawRoundedRect(row, 6, 6);
        }
        const QColor text = selected ? QColor(Qt::white) : Appearance::color(SystemColor::label, dark);
        // On the accent highlight the subtitle is white at alpha 210 of 255, still a little weaker
        // than the title.
        const QColor secondary =
            selected ? QColor(255, 255, 255, 210) : Appearance::color(SystemColor::secondaryLabel, dark);
        // Headers use the secondary colour directly, since makeRow leaves them unselectable and
        // they need no highlighted variant.
        if (kind == RowKind::header) {
            painter->setPen(Appearance::color(SystemColor::secondaryLabel, dark));
            painter->setFont(Appearance::systemFont(11, QFont::DemiBold));
            painter->drawText(row.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom, index.data().toString());
        } else if (kind == RowKind::tab) {
            const TabLook look = lookOf(SettingsTab(index.data(SettingsSidebarView::tabRole).toInt()));
            // The 20-pixel badge sits in the vertical middle. It spans 6 to 26 from the left edge
            // of row, and the text starts at 34, which leaves a gap of 8.
            const QRectF badge(row.left() + 6, row.center().y() - 10, 20, 20);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Appearance::color(look.badge, dark));
            painter->drawRoundedRect(badge, 5, 5);
            // Taking 4 pixels off each side of the 20-pixel badge leaves a 12-pixel square, the
            // size asked of the icon.
            IconSet::icon(QString::fromLatin1(look.symbol), Qt::white, 12, SymbolWeight::semibold)
                .paint(painter, badge.adjusted(4, 4, -4, -4).toRect());
            painter->setPen(text);
            painter->setFont(Appearance::systemFont(13));
            painter->drawText(row.adjusted(34, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        } else if (kind == RowKind::account) {
            const QRectF avatar(row.left() + 6, row.center().y() - 16, 32, 32);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Appearance::color(SystemColor::blue, dark));
            painter->drawEllipse(avatar);
            painter->setPen(Qt::white);
            painter->setFont(Appearance::systemFont(14, QFont::DemiBold));
            const QString title = index.data().toString();
            // The avatar shows the first letter of the row's title, so it follows whatever
            // refreshAccount wrote: an email's initial, or S for "Signed in".
            painter->drawText(avatar, Qt::AlignCenter, title.left(1).toUpper());
            painter->setPen(text);
            painter->setFont(Appearance::systemFont(13, QFont::DemiBold));
            // Title and subtitle share this rectangle, one aligned to its top and the other to its
            // bottom. A 52-pixel row gives 50 after the inset and 34 here.
            const QRectF lines = row.adjusted(46, 8, -4, -8);
            // Eliding in the middle keeps both the start and the domain of a long email. The font
            // must be set before this, as the metrics come from the painter.
            painter->drawText(lines, Qt::AlignLeft | Qt::AlignTop,
                              painter->fontMetrics().elidedText(title, Qt::ElideMiddle, int(lines.width())));
            painter->setPen(secondary);
            painter->setFont(Appearance::systemFont(11));
            painter->drawText(lines, Qt::AlignLeft | Qt::AlignBottom,
                              index.data(SettingsSidebarView::subtitleRole).toString());
        }
        painter->restore();
    }
};

// Returns an item without an owner; appendRow hands it to the model. Without a tab, tabRole stays
// unset and reads as 0 through toInt, which may equal a real tab's number, so check that a row is
// selectable before trusting its tabRole.
QStandardItem* makeRow(RowKind kind, const QString& text = {}, std::optional<SettingsTab> tab = std::nullopt) {
    auto* item = new QStandardItem(text);
    item->setData(int(kind), SettingsSidebarView::kindRole);
    if (tab)
        item->setData(int(*tab), SettingsSidebarView::tabRole);
    const bool selectable = kind == RowKind::tab || kind == RowKind::account;
    item->setFlags(selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
    item->setEditable(false);
    return item;
}
} // namespace

SettingsSidebarView::SettingsSidebarView(QWidget* parent) : QListView(parent), model_(new QStandardItemModel(this)) {
    setObjectName(QStringLiteral("SettingsSidebar"));
    setFixedWidth(fixedWidth);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not own its delegate; the parent passed here does.
    setItemDelegate(new SidebarDelegate(this));
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    model_->appendRow(makeRow(RowKind::account, QStringLiteral("Account"), SettingsTab::account));
    model_->appendRow(makeRow(RowKind::spacer));
    // An empty title means a section without a header row. The finished order is account, spacer,
    // general, capture, shortcuts, spacer, the AI header, AI actions, providers, MCP, spacer,
    // about: 12 rows, with about at row 11.
    const QList<std::pair<QString, QList<SettingsTab>>> sections = {
        {QString(), {SettingsTab::general, SettingsTab::capture, SettingsTab::shortcuts}},
        {QStringLiteral("AI"), {SettingsTab::aiActions, SettingsTab::providers, SettingsTab::mcp}},
        {QString(), {SettingsTab::about}},
    };
    bool first = true;
    for (const auto& [title, tabs] : sections) {
        // The spacer under the account row already precedes the first section, so only later
        // sections add one.
        if (!first)
            model_->appendRow(makeRow(RowKind::spacer));
        first = false;
        if (!title.isEmpty())
            model_->appendRow(makeRow(RowKind::header, title));
        for (SettingsTab tab : tabs)
            model_->appendRow(makeRow(RowKind::tab, SettingsTabs::title(tab), tab));
    }
    // Must come before the connect below, because setModel gives the view a new selection model
    // and a connection to an earlier one would hear nothing.
    setModel(model_);
    refreshAccount();

    // Follows the current row, so arrow keys switch tabs as clicks do, and clicking the row that
    // is already current reports nothing.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (selectingProgrammatically_ || !current.isValid() || !(current.flags() & Qt::ItemIsSelectable))
            return;
        if (onSelect)
            onSelect(SettingsTab(current.data(tabRole).toInt()));
    });
}

int SettingsSidebarView::rowOf(SettingsTab tab) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QStandardItem* item = model_->item(row);
        // The selectable test rules out headers and spacers, whose missing tabRole would read as
        // 0.
        if (item->flags() & Qt::ItemIsSelectable && item->data(tabRole).toInt() == int(tab))
            return row;
    }
    return -1;
}

void SettingsSidebarView::selectTab(SettingsTab tab) {
    const int row = rowOf(tab);
    if (row < 0)
        return;
    // The flag works because currentChanged is delivered during setCurrentIndex. Without it, a
    // controller that calls selectTab from its own selection code would be called back.
    selectingProgrammatically_ = true;
    setCurrentIndex(model_->index(row, 0));
    selectingProgrammatically_ = false;
}

void SettingsSidebarView::refreshAccount() {
    // Relies on the account row being in the model, so the constructor calls this only after
    // filling it.
    QStandardItem* account = model_->item(rowOf(SettingsTab::account));
    const bool signedIn = AIProviders::isConfigured(AIProviderID::glintframe);
    const QString email =
        CloudAuthManager::storedString(QString::fromLatin1(CloudAuthManager::emailKey)).value_or(QString());
    // Being signed in is decided by the provider's configuration and not by the email; a missing
    // email only changes the title to "Signed in".
    account->setText(!signedIn ? QStringLiteral("Account") : email.isEmpty() ? QStringLiteral("Signed in") : email);
    account->setData(signedIn ? QStringLiteral("Glintframe Cloud") : QStringLiteral("Click to sign in"), subtitleRole);
}
