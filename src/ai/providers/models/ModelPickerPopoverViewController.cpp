/*
 * Builds the picker's fixed widgets once and then refills them from allModels_, the search text
 * and the filter flags. A catalogue passes through rebuildSearchIndex, which prepares one search
 * text per model, and then rebuildItems, which filters, splits off the favourites and hands the
 * rows to model_. Typing, a star click and the vision filter rerun rebuildItems alone, while
 * setAllModels runs both. Keys in the search field and clicks on the list arrive in eventFilter
 * and may end in confirmSelection, which passes an id to onSelect_.
 */
#include "ai/providers/models/ModelPickerPopoverViewController.h"

#include "ai/providers/models/ModelRowDelegate.h"
#include "ai/providers/models/ModelService.h"
#include "platform/Appearance.h"
#include "ui/AccessoryIconButton.h"
#include "ui/PopoverWindow.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kNoEffortID = -1;

// Plain text keeps typed ids and error messages from being read as markup. The colour is resolved
// against the parent here, once.
QLabel* smallLabel(int size, QFont::Weight weight, SystemColor color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Appearance::systemFont(size, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Appearance::color(color, parent));
    label->setPalette(pal);
    return label;
}
} // namespace

// The order of the calls matters: the rebuilds write into widgets that buildLayout creates, and
// rebuildItems reads the search index. The effort strip stays hidden at this point, because no
// effort handler exists until setEffortChoice is called.
ModelPickerPopoverViewController::ModelPickerPopoverViewController(AIProviderID provider, const QString& currentModelID,
                                                                   const QList<AIModelInfo>& allModels,
                                                                   bool requiresVisionCapableModel,
                                                                   std::function<void()> onRefreshRequested,
                                                                   SelectHandler onSelect, QWidget* parent)
    : QWidget(parent), provider_(provider), currentModelID_(currentModelID), allModels_(allModels),
      requiresVisionCapableModel_(requiresVisionCapableModel), onRefreshRequested_(std::move(onRefreshRequested)),
      onSelect_(std::move(onSelect)), visionOnly_(requiresVisionCapableModel) {
    setObjectName(QStringLiteral("ModelPickerPopover"));
    buildLayout();
    rebuildSearchIndex();
    rebuildItems();
    rebuildEffortStrip();
}

ModelPickerPopoverViewController::~ModelPickerPopoverViewController() = default;

void ModelPickerPopoverViewController::buildLayout() {
    setFixedWidth(360);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 8);
    outer->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("modelSearchField"));
    searchField_->setPlaceholderText(QStringLiteral("Search models…"));
    searchField_->setClearButtonEnabled(true);
    searchField_->installEventFilter(this);
    connect(searchField_, &QLineEdit::textChanged, this, [this] { rebuildItems(); });
    header->addWidget(searchField_, 1);

    visionFilterButton_ =
        new AccessoryIconButton(QStringLiteral("eye"), QStringLiteral("Vision Only"),
                                QStringLiteral("Filter vision models only"), 12, SymbolWeight::regular, 24, this);
    // When a vision model is required the filter is shown as on and cannot be clicked; visionOnly_
    // starts out true in that case.
    visionFilterButton_->setSelected(requiresVisionCapableModel_);
    visionFilterButton_->setEnabled(!requiresVisionCapableModel_);
    connect(visionFilterButton_, &QAbstractButton::clicked, this, [this] { toggleVisionFilter(); });
    header->addWidget(visionFilterButton_);

    refreshButton_ =
        new AccessoryIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"),
                                QStringLiteral("Refresh model catalog"), 12, SymbolWeight::medium, 24, this);
    // The click only passes the request on. The owner answers later through setAllModels or
    // showRefreshError.
    connect(refreshButton_, &QAbstractButton::clicked, this, [this] {
        if (onRefreshRequested_)
            onRefreshRequested_();
    });
    header->addWidget(refreshButton_);
    outer->addLayout(header);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                 .arg(Appearance::color(SystemColor::separator, this).name(QColor::HexArgb)));
    outer->addWidget(separator);

    model_ = new ModelListModel(this);
    tableView_ = new QListView(this);
    tableView_->setObjectName(QStringLiteral("modelList"));
    tableView_->setModel(model_);
    tableView_->setItemDelegate(new ModelRowDelegate(tableView_));
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setSpacing(0);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setMouseTracking(true);
    tableView_->setFocusPolicy(Qt::NoFocus); // typing stays in the search field
    // The list shows the popover's surface through it; only the base colour goes, so the palette
    // still tells light from dark.
    QPalette listPalette = tableView_->palette();
    listPalette.setColor(QPalette::Base, Qt::transparent);
    tableView_->setPalette(listPalette);
    tableView_->viewport()->setAutoFillBackground(false);
    tableView_->setFixedHeight(280);
    tableView_->viewport()->installEventFilter(this);
    outer->addWidget(tableView_);

    // A child of the viewport, so that the message lies over the area of the rows instead of
    // taking space in the layout.
    emptyLabel_ = smallLabel(12, QFont::Normal, SystemColor::secondaryLabel, tableView_->viewport());
    emptyLabel_->setObjectName(QStringLiteral("modelListEmpty"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->hide();

    effortStrip_ = new QWidget(this);
    effortStrip_->setObjectName(QStringLiteral("effortStrip"));
    auto* effortRow = new QHBoxLayout(effortStrip_);
    effortRow->setContentsMargins(0, 0, 0, 0);
    effortRow->setSpacing(4);
    auto* effortTitle = smallLabel(11, QFont::Medium, SystemColor::secondaryLabel, effortStrip_);
    effortTitle->setText(QStringLiteral("Effort"));
    effortRow->addWidget(effortTitle);
    effortRow->addStretch(1);
    effortButtons_ = new QButtonGroup(this);
    effortButtons_->setExclusive(true);
    connect(effortButtons_, &QButtonGroup::idClicked, this, [this](int id) {
        effort_ = id == kNoEffortID ? std::nullopt : std::optional(static_cast<AIReasoningEffort>(id));
        if (onEffortSelected_)
            onEffortSelected_(effort_);
    });
    effortStrip_->hide();
    outer->addWidget(effortStrip_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    countLabel_ = smallLabel(11, QFont::Normal, SystemColor::secondaryLabel, this);
    countLabel_->setObjectName(QStringLiteral("modelCount"));
    footer->addWidget(countLabel_);
    errorLabel_ = smallLabel(11, QFont::Normal, SystemColor::red, this);
    errorLabel_->setObjectName(QStringLiteral("modelRefreshError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    footer->addWidget(errorLabel_, 1);
    outer->addLayout(footer);
}

// searchTexts_ runs parallel to allModels_: entry i belongs to model i. After a change of
// allModels_ this must run before rebuildItems, which would otherwise match the wrong texts or
// read past the end.
void ModelPickerPopoverViewController::rebuildSearchIndex() {
    searchTexts_.clear();
    searchTexts_.reserve(allModels_.size());
    lowerIDs_.clear();
    for (const AIModelInfo& m : allModels_) {
        searchTexts_.push_back(ModelSearchText::of(m));
        lowerIDs_.insert(m.id.toLower());
    }
}

// The rows need the new index, so it is rebuilt first. The effort strip follows because the
// efforts of the current model are looked up in the catalogue.
void ModelPickerPopoverViewController::setAllModels(const QList<AIModelInfo>& models) {
    allModels_ = models;
    errorLabel_->hide();
    rebuildSearchIndex();
    rebuildItems();
    rebuildEffortStrip();
}

void ModelPickerPopoverViewController::showRefreshError(const QString& message) {
    errorLabel_->setText(QStringLiteral("Couldn’t refresh: ") + message);
    errorLabel_->setToolTip(message);
    errorLabel_->show();
}

const QList<ModelListItem>& ModelPickerPopoverViewController::items() const {
    return model_->items();
}

// Rows keep the order of allModels_ within both sections, since the favourites serve only as a set
// to test against. A favourite id that the catalogue lacks gets no row. Resetting the model also
// clears the list's selection, so after each typed letter no row is selected.
void ModelPickerPopoverViewController::rebuildItems() {
    const QStringList favoriteList = ModelService::shared().favoriteModelIDs(provider_);
    const QSet<QString> favorites(favoriteList.begin(), favoriteList.end());
    const QString typed = searchField_->text().trimmed();
    const ModelSearchQuery query(typed);

    QList<ModelListItem> favoriteRows, otherRows;
    for (qsizetype i = 0; i < allModels_.size(); ++i) {
        const AIModelInfo& m = allModels_.at(i);
        if (visionOnly_ && !m.isVisionCapable)
            continue;
        if (!query.isEmpty() && !query.matches(searchTexts_[size_t(i)]))
            continue;
        // The check mark follows currentModelID_, which is fixed at construction; choosing another
        // row does not move it.
        const bool favorite = favorites.contains(m.id);
        (favorite ? favoriteRows : otherRows).append(ModelListItem::modelRow(m, favorite, m.id == currentModelID_));
    }

    QList<ModelListItem> items;
    // The 4 covers the largest extra: three section titles and one custom row. Two favourites,
    // three other models and an unknown typed id give 5 + 4 = 9 rows.
    items.reserve(favoriteRows.size() + otherRows.size() + 4);
    if (!favoriteRows.isEmpty()) {
        items.append(ModelListItem::header(QStringLiteral("★ FAVORITES")));
        items.append(favoriteRows);
    }
    if (!otherRows.isEmpty()) {
        // Without favourites the models need no title to set them apart, so the list then begins
        // directly with a model row.
        if (!favoriteRows.isEmpty())
            items.append(ModelListItem::header(QStringLiteral("ALL MODELS")));
        items.append(otherRows);
    }
    // The typed id is compared without regard to case and against the whole catalogue, not just
    // the listed rows. With "gpt-4o" in the catalogue, typing "GPT-4o" offers no custom row, even
    // if the vision filter hides that model.
    if (!requiresVisionCapableModel_ && !typed.isEmpty() && !lowerIDs_.contains(typed.toLower())) {
        items.append(ModelListItem::header(QStringLiteral("CUSTOM")));
        items.append(ModelListItem::custom(typed));
    }
    model_->setItems(std::move(items));

    // Counts the models that passed the filters; titles and the custom row are left out.
    const int listed = int(favoriteRows.size() + otherRows.size());
    countLabel_->setText(QStringLiteral("%1 models (%2 favorites)").arg(listed).arg(favoriteRows.size()));
    updateEmptyState(listed);
}

// A custom row also counts as content, so a search without matches normally shows that row and no
// message. The "No models match" text is left for cases where the custom row is withheld, such as
// a typed id whose model the vision filter hides.
void ModelPickerPopoverViewController::updateEmptyState(int listed) {
    if (listed > 0 || !model_->items().isEmpty()) {
        emptyLabel_->hide();
        return;
    }
    const QString typed = searchField_->text().trimmed();
    if (!typed.isEmpty())
        emptyLabel_->setText(QStringLiteral("No models match “%1”.").arg(typed));
    else if (visionOnly_ && !allModels_.isEmpty())
        emptyLabel_->setText(QStringLiteral("No vision models from %1.").arg(AIProviders::displayName(provider_)));
    else
        emptyLabel_->setText(
            QStringLiteral("No models from %1 yet. Refresh to fetch them.").arg(AIProviders::displayName(provider_)));
    // The label belongs to no layout and is placed by hand, 16 pixels in from either side;
    // eventFilter repeats this when the viewport is resized while the label is visible.
    emptyLabel_->setGeometry(tableView_->viewport()->rect().adjusted(16, 0, -16, 0));
    emptyLabel_->show();
}

// An empty handler hides the strip, whatever efforts the model offers.
void ModelPickerPopoverViewController::setEffortChoice(std::optional<AIReasoningEffort> effort,
                                                       EffortHandler onEffortSelected) {
    effort_ = effort;
    onEffortSelected_ = std::move(onEffortSelected);
    rebuildEffortStrip();
}

// Throws away the old buttons and makes new ones, because the set of efforts depends on the
// current model and the catalogue. The strip needs both a model with efforts and a handler to
// report to; otherwise it is hidden and left without buttons.
void ModelPickerPopoverViewController::rebuildEffortStrip() {
    // buttons() returns a copy of the group's list, so removing from the group does not disturb
    // the loop. Deleting a button also takes it out of the row layout.
    for (QAbstractButton* b : effortButtons_->buttons()) {
        effortButtons_->removeButton(b);
        delete b;
    }
    const QList<AIReasoningEffort> efforts =
        currentModelID_.isEmpty() ? QList<AIReasoningEffort>{}
                                  : ModelService::reasoningEfforts(allModels_, provider_, currentModelID_);
    const bool shown = !efforts.isEmpty() && onEffortSelected_;
    effortStrip_->setVisible(shown);
    if (!shown)
        return;
    // The cast relies on buildLayout having given the strip a QHBoxLayout. New buttons land after
    // the title and the stretch, and so at the right edge.
    auto* row = static_cast<QHBoxLayout*>(effortStrip_->layout());
    const auto add = [this, row](const QString& title, int id, bool checked) {
        auto* b = new QPushButton(title, effortStrip_);
        b->setObjectName(QStringLiteral("effort:") + title);
        b->setCheckable(true);
        // Setting the check mark from code does not emit idClicked, so building the strip reports
        // no choice.
        b->setChecked(checked);
        b->setFont(Appearance::systemFont(11));
        b->setFocusPolicy(Qt::TabFocus);
        effortButtons_->addButton(b, id);
        row->addWidget(b);
    };
    // An effort the model does not offer leaves "Default" checked, while effort_ keeps its value
    // and can be checked again once a new catalogue offers it.
    add(QStringLiteral("Default"), kNoEffortID, !effort_ || !efforts.contains(*effort_));
    for (AIReasoningEffort e : efforts)
        add(AIReasoningEfforts::displayName(e), static_cast<int>(e), effort_ == e);
}

// The guard keeps a required vision filter on even if this is reached without the disabled button.
void ModelPickerPopoverViewController::toggleVisionFilter() {
    if (requiresVisionCapableModel_)
        return;
    visionOnly_ = !visionOnly_;
    visionFilterButton_->setSelected(visionOnly_);
    rebuildItems();
}

// The list allows a single selection, so the first row is the only one; -1 means that none is
// selected.
int ModelPickerPopoverViewController::selectedRow() const {
    const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A selected row wins over the typed text. Since typing clears the selection, Enter right after
// typing "gpt" sends "gpt" itself, even with matching models listed; pressing Down first picks a
// model instead.
void ModelPickerPopoverViewController::confirmSelection() {
    const int row = selectedRow();
    const QList<ModelListItem>& rows = model_->items();
    if (row >= 0 && row < rows.size()) {
        const ModelListItem& it = rows.at(row);
        if (it.kind == ModelListItem::Kind::model && onSelect_)
            onSelect_(it.model.id);
        else if (it.kind == ModelListItem::Kind::custom && onSelect_)
            onSelect_(it.title);
        return;
    }
    const QString typed = searchField_->text().trimmed();
    if (!typed.isEmpty() && onSelect_)
        onSelect_(typed);
}

// Walks down from start past section titles. A start outside the list, or no selectable row from
// there on, leaves the selection as it was.
void ModelPickerPopoverViewController::selectFirstSelectableRow(int start) {
    const QList<ModelListItem>& rows = model_->items();
    for (int r = start; r >= 0 && r < rows.size(); ++r) {
        if (!rows.at(r).isSelectable())
            continue;
        const QModelIndex index = model_->index(r);
        tableView_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        // Selection and current row are separate in Qt. NoUpdate moves the current row along
        // without touching the selection just made.
        tableView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        tableView_->scrollTo(index);
        return;
    }
}

// Returns true for keys that are used up here, which keeps them from the line edit; other keys go
// on to it as normal typing.
bool ModelPickerPopoverViewController::handleSearchKey(int key) {
    const int count = int(model_->items().size());
    const int selected = selectedRow();
    switch (key) {
    case Qt::Key_Down:
        // With nothing selected, selected is -1 and the search starts at row 0; if that is a
        // title, row 1 is taken. On the last row the start stays there, and in an empty list it is
        // -1, which selects nothing.
        selectFirstSelectableRow(std::min(selected + 1, count - 1));
        return true;
    case Qt::Key_Up:
        selectFirstSelectableRow(std::max(selected - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirmSelection();
        return true;
    case Qt::Key_Escape:
        // The QPointer turns null when the window is destroyed, hence the test.
        if (popover)
            popover->close();
        return true;
    default:
        return false;
    }
}

// Sees events before the search field and the list's viewport do; returning true stops them there,
// returning false lets the widget handle them as usual.
bool ModelPickerPopoverViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations with these modifiers stay with the line edit, so its editing shortcuts keep
        // working. Shift is not among them.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        return handleSearchKey(key->key());
    }
    if (watched == tableView_->viewport()) {
        if (event->type() == QEvent::Resize && emptyLabel_->isVisible())
            emptyLabel_->setGeometry(tableView_->viewport()->rect().adjusted(16, 0, -16, 0));
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
            event->type() != QEvent::MouseButtonDblClick)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = tableView_->indexAt(pos);
        const bool onStar = index.isValid() && model_->item(index.row()).kind == ModelListItem::Kind::model &&
                            ModelRowDelegate::starRect(tableView_->visualRect(index)).contains(pos);
        if (onStar) {
            // The star toggles in place: it neither selects nor chooses the row.
            if (event->type() == QEvent::MouseButtonRelease) {
                ModelService::shared().toggleFavorite(model_->item(index.row()).model.id, provider_);
                // The row may move to the other section and the reset makes index stale, so it
                // must not be used after this.
                rebuildItems();
            }
            // Press and double click on the star are swallowed too, or the view would select the
            // row. Only the release toggles, so a double click, with its two releases, toggles
            // twice.
            return true;
        }
        // The filter runs before the list has handled the release, so the confirmation is queued
        // until that is done. The handler may then close the popover without the list still being
        // in the middle of its event. With this as context, the call is dropped if the controller
        // is destroyed first.
        if (event->type() == QEvent::MouseButtonRelease) {
            // The press selected the row (headers cannot be selected); the click confirms whatever is
            // selected, or the typed text.
            QMetaObject::invokeMethod(
                this, [this] { confirmSelection(); }, Qt::QueuedConnection);
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// The arrow, Enter and Escape keys are handled only through the filter on the search field, so it
// needs the focus whenever the popover appears.
void ModelPickerPopoverViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    searchField_->setFocus(Qt::PopupFocusReason);
}

// Runs at each hide, whatever caused it, so onClosed can be called more than once if the
// controller is shown again. The handler comes last, after the base class has finished with the
// event.
void ModelPickerPopoverViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onClosed)
        onClosed();
}
