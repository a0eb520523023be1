/*
 * Lets the user pick the provider, model and reasoning effort of a chat. Cached and fetched model
 * lists pass through availableModels into rebuildRows, which makes rows_, and showRows turns those
 * into list items under the same row numbers. The provider being browsed is kept apart from the
 * provider and model in use, so looking around changes nothing. Clicks and keys end in chooseRow
 * and selectModel, which update the state, report through the callbacks and then adapt the effort
 * to the new model.
 */
#include "ai/chat/AIChatModelOptionsPopover.h"

#include "ai/providers/AIProviderFactory.h"
#include "ai/providers/models/ModelListModel.h"
#include "ai/providers/models/ModelRowDelegate.h"
#include "ai/providers/models/ModelSearch.h"
#include "ai/providers/models/ModelService.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/TraceLog.h"
#include "ui/PopoverWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kListWidth = 316;
constexpr int kListHeight = 300;
constexpr int kColumnWidth = 148;

// The arguments are taken by value because they must outlive the caller while the coroutine waits.
// A failed request is reported as an empty list, so the caller can still end its loading state.
QCoro::Task<> fetchModels(AIProviderID provider, std::function<void(const QList<AIModelInfo>&)> done) {
    try {
        QCoro::Task<QList<AIModelInfo>> task = ModelService::shared().fetchModels(provider);
        const QList<AIModelInfo> models = co_await std::move(task);
        done(models);
    } catch (const std::exception& error) {
        debugTrace(QStringLiteral("[Glintframe] chat: the model list could not be refreshed: %1").arg(error.what()));
        done({});
    }
}

QString buttonTitle(AIProviderID provider) {
    return provider == AIProviderID::glintframe ? QStringLiteral("Glintframe") : AIProviders::displayName(provider);
}

// One segment of the effort control: never narrower than its label. Seven efforts share the bar with
// "Effort" and "Done"; a segment squeezed below its label would show its middle letters only.
class EffortSegmentButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // A label 40 wide asks for 58. The height comes from QPushButton's own sizeHint, named in
    // full: the override below calls back into this method and would never return.
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + kLabelPadding, QPushButton::sizeHint().height()};
    }
    // With both hints equal, the layout's minimum width already holds every label in full, and the
    // popover's sizeHint relies on that.
    QSize sizeHint() const override { return minimumSizeHint(); }

private:
    static constexpr int kLabelPadding = 18; // the style's bevel and text margins, both sides
};

// The rows as the shared model-row delegate draws them; a typed id reads Use "id".
class OptionsListModel final : public ModelListModel {
public:
    using ModelListModel::ModelListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked before item() is called with it. Both the visible and the spoken text
        // are replaced; other roles and other kinds of row go to the base model.
        if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && index.isValid() &&
            index.row() < items().size() && item(index.row()).kind == ModelListItem::Kind::custom)
            return QStringLiteral("Use \"%1\"").arg(item(index.row()).title);
        return ModelListModel::data(index, role);
    }
};
} // namespace

// ---- provider entries ----

ModelPickerProviderButton::ModelPickerProviderButton(AIProviderID provider, QWidget* parent)
    : QWidget(parent), provider_(provider), iconView_(new QLabel(this)), titleLabel_(new QLabel(this)),
      activeDot_(new QWidget(this)) {
    setAttribute(Qt::WA_Hover);
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(provider == AIProviderID::glintframe ? QStringLiteral("Glintframe Cloud")
                                                           : AIProviders::displayName(provider));
    titleLabel_->setText(buttonTitle(provider));
    // A provider that cannot answer may still be listed, as the one in use is offered in any case.
    if (!AIProviders::canAnswer(provider))
        setToolTip(ProviderSettingsStatuses::title(ProviderSettingsStatus::unavailable));
    titleLabel_->setFont(Appearance::systemFont(12, QFont::Medium));
    titleLabel_->setTextFormat(Qt::PlainText);
    iconView_->setFixedSize(16, 16);
    iconView_->setAlignment(Qt::AlignCenter);
    activeDot_->setFixedSize(6, 6);
    activeDot_->setToolTip(QStringLiteral("In use"));
    activeDot_->hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 9, 0);
    row->setSpacing(7);
    row->addWidget(iconView_);
    row->addWidget(titleLabel_, 1);
    row->addSpacing(6 - 7);
    row->addWidget(activeDot_);
    // Comes last, as it colours the icon, title and dot created above.
    refreshAppearance();
}

void ModelPickerProviderButton::setBrowsing(bool browsing) {
    isBrowsing_ = browsing;
    refreshAppearance();
}

void ModelPickerProviderButton::setActive(bool active) {
    // Only the dot depends on this state, so the tinted icon and title are left alone.
    isActive_ = active;
    activeDot_->setVisible(active);
}

// The tint is baked into the pixmap, the title's palette and the dot's style sheet, so a change of
// browsing state or theme has to make all three again.
void ModelPickerProviderButton::refreshAppearance() {
    const bool dark = Appearance::isDark(this);
    const QColor tint = Appearance::color(isBrowsing_ ? SystemColor::label : SystemColor::secondaryLabel, dark);
    iconView_->setPixmap(
        IconSet::pixmap(AIProviders::symbolName(provider_), 12, tint, SymbolWeight::medium, devicePixelRatioF()));
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, tint);
    titleLabel_->setPalette(palette);
    activeDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                                  .arg(Appearance::color(SystemColor::controlAccent, dark).name()));
    update();
}

void ModelPickerProviderButton::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::isDark(this);
    // Browsing wins over hovering; with neither, the background stays empty.
    const qreal alpha = isBrowsing_ ? 0.1 : isHovered_ ? 0.05 : 0;
    if (alpha <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, Appearance::withAlpha(Appearance::color(SystemColor::label, dark), alpha));
}

// QWidget ignores a press by default and passes it to the parent. Accepting it makes sure the
// matching release comes here.
void ModelPickerProviderButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void ModelPickerProviderButton::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off and released outside the entry does nothing, as with an ordinary
    // button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void ModelPickerProviderButton::enterEvent(QEnterEvent*) {
    isHovered_ = true;
    update();
}

void ModelPickerProviderButton::leaveEvent(QEvent*) {
    isHovered_ = false;
    update();
}

void ModelPickerProviderButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        refreshAppearance();
}

// ---- the popover ----

std::function<void(AIProviderID, std::function<void(const QList<AIModelInfo>&)>)>&
AIChatModelOptionsPopover::fetcher() {
    // One function shared by all popovers and returned by reference, so assigning to it replaces
    // how each of them fetches.
    static std::function<void(AIProviderID, std::function<void(const QList<AIModelInfo>&)>)> fetch =
        [](AIProviderID provider, std::function<void(const QList<AIModelInfo>&)> done) {
            // QCoro starts the coroutine at once and lets it run on after the task object is gone.
            // The answer may therefore come before this call returns or after the popover has
            // closed.
            [[maybe_unused]] QCoro::Task<> task = fetchModels(provider, std::move(done));
        };
    return fetch;
}

QList<AIProviderID> AIChatModelOptionsPopover::offeredProviders(AIProviderID current) {
    QList<AIProviderID> offered;
    for (AIProviderID id : {AIProviderID::glintframe, AIProviderID::chatgpt, AIProviderID::openrouter,
                            AIProviderID::openai, AIProviderID::anthropic, AIProviderID::ollama})
        if (AIProviders::isUsable(id) && !AIProviderFactory::unavailableReason(id))
            offered.append(id);
    // Only what can answer now is offered: OpenAI and Anthropic with a key still need a cloud sign-in, as
    // their requests go through the cloud relay. The provider in use is always there, even when it is switched off, no
    // longer set up or one this version cannot send requests to (its list then says so and offers no model).
    if (!offered.contains(current))
        offered.prepend(current);
    // Never empty, as the current provider is in it. With chatgpt and ollama ready and openai in
    // use but not ready, the order is openai, chatgpt, ollama.
    return offered;
}

AIChatModelOptionsPopover::AIChatModelOptionsPopover(AIProviderID provider, const QString& model,
                                                     AIReasoningEffort effort, bool requiresVisionCapableModel,
                                                     Callbacks callbacks, QWidget* parent)
    : QWidget(parent), providers_(offeredProviders(provider)), requiresVision_(requiresVisionCapableModel),
      selectedProvider_(provider), selectedModelID_(model), browsingProvider_(provider), selectedEffort_(effort),
      callbacks_(std::move(callbacks)) {
    // Cached lists fill the popover at once; a fetch replaces them later, one provider at a time.
    for (AIProviderID id : providers_)
        modelsByProvider_.insert(id, ModelService::shared().cachedModels(id));
    // The widgets have to exist before the refreshes below touch them. The effort is adjusted
    // without a callback, since the user has chosen nothing yet, and loading starts last because
    // its answer may arrive at once and redraws the same rows.
    buildView();
    refreshProviderButtons();
    refreshEffortControl(false);
    rebuildRows(false);
    loadModelsIfNeeded(browsingProvider_);
}

AIChatModelOptionsPopover::~AIChatModelOptionsPopover() = default;

QSize AIChatModelOptionsPopover::sizeHint() const {
    // Wider only when the bar at the bottom needs it (a model with many efforts).
    const int width = providers_.size() > 1 ? 496 : 340;
    // The layout's minimum counts the effort segments at full label width: if the bar needs 530,
    // the popover becomes 530 wide instead of 496.
    return {std::max(width, layout() ? layout()->minimumSize().width() : 0), 396};
}

void AIChatModelOptionsPopover::buildView() {
    // With a single provider there is nothing to switch between, so its column is left out.
    const bool several = providers_.size() > 1;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);

    searchField_ = new QLineEdit(this);
    searchField_->setPlaceholderText(several ? QStringLiteral("Search all models") : QStringLiteral("Search models"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setAccessibleName(QStringLiteral("Search models"));
    // The field keeps the keyboard focus while the filter turns the arrow, Return and Escape keys
    // into moves in the list.
    searchField_->installEventFilter(this);
    // A new search starts from a fresh highlight rather than the remembered one, so the first
    // match is ready for Return.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        refreshProviderButtons();
        rebuildRows(false);
    });
    root->addWidget(searchField_);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(12);
    if (several) {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        QPointer<AIChatModelOptionsPopover> self(this);
        for (AIProviderID id : providers_) {
            auto* button = new ModelPickerProviderButton(id, this);
            button->setFixedWidth(kColumnWidth);
            button->onClick = [self, id] {
                if (self)
                    self->browseProvider(id);
            };
            providerButtons_.insert(id, button);
            column->addWidget(button);
        }
        column->addStretch(1);
        middle->addLayout(column);
    }
    tableView_ = new QListView(this);
    listModel_ = new OptionsListModel(tableView_);
    tableView_->setModel(listModel_);
    tableView_->setItemDelegate(new ModelRowDelegate(tableView_));
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A click in the list must not take the focus from the search field, or its keys would stop
    // working.
    tableView_->setFocusPolicy(Qt::NoFocus);
    tableView_->setMouseTracking(true);
    tableView_->setSpacing(1);
    tableView_->viewport()->setAutoFillBackground(false);
    tableView_->setFixedSize(kListWidth, kListHeight);
    // Mouse events of an item view arrive at its viewport, so that is where the star and the
    // double click have to be caught.
    tableView_->viewport()->installEventFilter(this);
    tableView_->setAccessibleName(QStringLiteral("Models"));
    // A single click chooses and leaves the popover open; a double click or Return chooses and
    // closes it.
    connect(tableView_, &QListView::clicked, this, [this](const QModelIndex& index) { chooseRow(index.row(), false); });
    // Lies over the viewport and is shown by showRows when the list has only a message to give.
    messageLabel_ = new QLabel(tableView_->viewport());
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setWordWrap(true);
    messageLabel_->setFont(Appearance::systemFont(12));
    messageLabel_->setForegroundRole(QPalette::PlaceholderText);
    messageLabel_->setGeometry(0, 0, kListWidth, 60);
    messageLabel_->hide();
    middle->addWidget(tableView_, 0, Qt::AlignTop);
    middle->addStretch(1);
    root->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    auto* effortTitle = new QLabel(QStringLiteral("Effort"), this);
    effortTitle->setFont(Appearance::systemFont(12, QFont::Medium));
    effortTitle->setForegroundRole(QPalette::PlaceholderText);
    bottom->addWidget(effortTitle);
    effortControl_ = new QWidget(this);
    effortControl_->setAccessibleName(QStringLiteral("Reasoning Effort"));
    effortSegments_ = new QHBoxLayout(effortControl_);
    effortSegments_->setContentsMargins(0, 0, 0, 0);
    effortSegments_->setSpacing(0);
    effortGroup_ = new QButtonGroup(this);
    effortGroup_->setExclusive(true);
    // The id of a segment is its position in supportedEfforts_, as set in refreshEffortControl.
    connect(effortGroup_, &QButtonGroup::idClicked, this, &AIChatModelOptionsPopover::effortChosen);
    bottom->addWidget(effortControl_, 1);
    // Shares the place of the effort control: refreshEffortControl shows one of the two and hides
    // the other.
    effortStatusLabel_ = new QLabel(this);
    effortStatusLabel_->setFont(Appearance::systemFont(12));
    effortStatusLabel_->setForegroundRole(QPalette::PlaceholderText);
    effortStatusLabel_->setTextFormat(Qt::PlainText);
    bottom->addWidget(effortStatusLabel_, 1);
    doneButton_ = new QPushButton(QStringLiteral("Done"), this);
    doneButton_->setFont(Appearance::systemFont(11, QFont::Medium));
    doneButton_->setAutoDefault(false);
    connect(doneButton_, &QPushButton::clicked, this, &AIChatModelOptionsPopover::closePopover);
    bottom->addWidget(doneButton_);
    root->addLayout(bottom);
}

void AIChatModelOptionsPopover::closePopover() {
    // Null until present sets it, so a popover content used on its own ignores the request to
    // close.
    if (popover)
        popover->close();
}

void AIChatModelOptionsPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing and the arrow keys work as soon as the popover is open.
    searchField_->setFocus(Qt::PopupFocusReason);
}

// ---- providers ----

void AIChatModelOptionsPopover::browseProvider(AIProviderID provider) {
    // During a search, a click on the provider already browsed still goes on: it ends the search
    // and brings back that provider's list.
    if (provider == browsingProvider_ && query_.isEmpty())
        return;
    browsingProvider_ = provider;
    if (!query_.isEmpty()) {
        // Clearing the field would emit textChanged and rebuild the list an extra time. As the
        // handler is held back, query_ has to be cleared by hand.
        const QSignalBlocker blocker(searchField_);
        searchField_->clear();
        query_.clear();
    }
    refreshProviderButtons();
    rebuildRows(false);
    // The rows from the cache are already shown at this point, so a slow fetch leaves no empty
    // list behind when there was one to show.
    loadModelsIfNeeded(provider);
    searchField_->setFocus(Qt::OtherFocusReason);
}

void AIChatModelOptionsPopover::refreshProviderButtons() {
    for (auto it = providerButtons_.begin(); it != providerButtons_.end(); ++it) {
        // A search covers all providers offered, so no entry is marked as browsed while there is
        // text in the field.
        it.value()->setBrowsing(it.key() == browsingProvider_ && query_.isEmpty());
        it.value()->setActive(it.key() == selectedProvider_);
    }
}

void AIChatModelOptionsPopover::loadModelsIfNeeded(AIProviderID provider) {
    // A provider is asked once in the life of the popover. One whose request failed counts as
    // fetched too and is not asked again on each visit.
    if (fetchedProviders_.contains(provider) || loadingProviders_.contains(provider) ||
        !AIProviders::canAnswer(provider))
        return;
    // Marked before the rebuild, so an empty list reads as loading, and before the fetch, which
    // may answer at once and must find the mark to remove.
    loadingProviders_.insert(provider);
    rebuildRows(true);
    QPointer<AIChatModelOptionsPopover> self(this);
    fetcher()(provider, [self, provider](const QList<AIModelInfo>& models) {
        // The popover may have been closed while the request was running.
        if (!self)
            return;
        self->loadingProviders_.remove(provider);
        self->fetchedProviders_.insert(provider);
        // An empty answer, which is also how a failure arrives, leaves the cached list in place.
        if (!models.isEmpty())
            self->modelsByProvider_.insert(provider, models);
        // The new list may change which efforts the model in use supports. This is not the user's
        // doing, so no callback is made.
        if (provider == self->selectedProvider_)
            self->refreshEffortControl(false);
        // Needed even when another provider is browsed, since a running search shows the matches
        // of all. The highlight stays on its row if that row is still there.
        self->rebuildRows(true);
    });
}

// ---- effort ----

void AIChatModelOptionsPopover::refreshEffortControl(bool notify) {
    // Follows the model in use, not the provider being browsed. The notify flag says whether an
    // effort that had to change is reported: yes after a choice of model, no while opening or
    // loading.
    supportedEfforts_ = ModelService::shared().reasoningEfforts(selectedProvider_, selectedModelID_);
    const AIReasoningEffort previous = selectedEffort_;
    // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
    // loop. Deleting a button also removes it from the layout.
    for (QAbstractButton* button : effortGroup_->buttons()) {
        effortGroup_->removeButton(button);
        delete button;
    }
    if (supportedEfforts_.size() == 1) {
        // The one possible effort replaces whatever was selected, and is reported only if that is
        // a change.
        selectedEffort_ = supportedEfforts_.first();
        effortStatusLabel_->setText(AIReasoningEfforts::displayName(selectedEffort_) +
                                    QStringLiteral(", fixed for this model"));
        effortControl_->hide();
        effortStatusLabel_->show();
        if (notify && selectedEffort_ != previous && callbacks_.onReasoningEffortSelected)
            callbacks_.onReasoningEffortSelected(selectedEffort_);
        return;
    }
    // The selected effort is kept as it is, so a later model that supports it starts with it
    // again.
    if (supportedEfforts_.isEmpty()) {
        effortStatusLabel_->setText(QStringLiteral("Not adjustable for this model"));
        effortControl_->hide();
        effortStatusLabel_->show();
        return;
    }
    if (!supportedEfforts_.contains(selectedEffort_)) {
        // An effort the model lacks falls back to medium, or to the first one offered when medium
        // is missing as well.
        selectedEffort_ = supportedEfforts_.contains(AIReasoningEffort::medium) ? AIReasoningEffort::medium
                                                                                : supportedEfforts_.first();
        if (notify && callbacks_.onReasoningEffortSelected)
            callbacks_.onReasoningEffortSelected(selectedEffort_);
    }
    for (int i = 0; i < supportedEfforts_.size(); ++i) {
        auto* segment = new EffortSegmentButton(AIReasoningEfforts::displayName(supportedEfforts_[i]), effortControl_);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setFont(Appearance::systemFont(11));
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Checking a segment in code does not emit idClicked, so filling the bar does not look
        // like a choice by the user.
        segment->setChecked(supportedEfforts_[i] == selectedEffort_);
        // The position becomes the button's id and is what effortChosen receives, so segments and
        // supportedEfforts_ must keep the same order.
        effortGroup_->addButton(segment, i);
        effortSegments_->addWidget(segment, 1);
    }
    effortStatusLabel_->hide();
    // Shown before the width is measured, because a layout leaves hidden widgets out of its
    // minimum size.
    effortControl_->show();
    // A model chosen here may offer more efforts than the popover was sized for.
    if (popover && sizeHint().width() > width())
        popover->setContentSize(sizeHint());
}

void AIChatModelOptionsPopover::effortChosen(int position) {
    // The group passes a plain number, so it is checked against the current list before use.
    if (position < 0 || position >= supportedEfforts_.size())
        return;
    const AIReasoningEffort effort = supportedEfforts_[position];
    // A click on the segment already selected is not a change and is not reported.
    if (effort == selectedEffort_)
        return;
    selectedEffort_ = effort;
    if (callbacks_.onReasoningEffortSelected)
        callbacks_.onReasoningEffortSelected(effort);
}

// ---- choosing ----

void AIChatModelOptionsPopover::selectModel(const QString& modelID, AIProviderID provider) {
    // An empty id would leave the chat without a model, so it is ignored.
    if (modelID.isEmpty())
        return;
    const AIProviderID previous = selectedProvider_;
    // The new choice is stored before any callback runs; the effort, the marks and the rows below
    // are all worked out from it.
    selectedProvider_ = provider;
    selectedModelID_ = modelID;
    // A model of the same provider is reported by its id alone; a change of provider is reported
    // once, with provider and model together, and not as a model change as well.
    if (provider == previous) {
        if (callbacks_.onModelSelected)
            callbacks_.onModelSelected(modelID);
    } else {
        // Saved before the callback, so one that reads the stored model of this provider finds the
        // new one.
        if (remembersChatModelSelection)
            ModelService::shared().setSelectedChatModelID(modelID, provider);
        if (callbacks_.onProviderSelected)
            callbacks_.onProviderSelected(provider, modelID);
    }
    // Comes after the model or provider callback, so the listener hears of the new model first and
    // of an effort adapted to it second.
    refreshEffortControl(true);
    refreshProviderButtons();
    // The rows themselves have not changed, only which one is current. Drawing them again without
    // a rebuild keeps their order under the pointer.
    showRows();
    reselectCurrentModelRow();
}

void AIChatModelOptionsPopover::chooseRow(int row, bool closing) {
    // Takes -1 as well, which is what highlightedRow gives when nothing is highlighted.
    if (row < 0 || row >= rows_.size())
        return;
    // selectModel redraws rows_ without replacing it, so this reference and the id passed on from
    // it stay valid while it does its work.
    const Row& chosen = rows_[row];
    if (chosen.kind == Row::Kind::model)
        selectModel(chosen.model.id, chosen.provider);
    else if (chosen.kind == Row::Kind::custom)
        selectModel(chosen.text.trimmed(), chosen.provider);
    else
        return;
    // Reached only after a real choice: Return on a header or a message leaves the popover open.
    if (closing)
        closePopover();
}

// ---- rows ----

QString AIChatModelOptionsPopover::selectionKey(const Row& row) {
    // Names a row by its content, so it can be found again after a rebuild has moved it. The
    // provider is part of the key because two providers may list the same model id, and the prefix
    // keeps a typed id apart from a listed one. Headers and messages have no key.
    switch (row.kind) {
    case Row::Kind::model:
        return AIProviders::rawValue(row.provider) + QLatin1Char('/') + row.model.id;
    case Row::Kind::custom:
        return QStringLiteral("custom:") + AIProviders::rawValue(row.provider) + QLatin1Char('/') + row.text;
    default:
        return {};
    }
}

QList<AIModelInfo> AIChatModelOptionsPopover::availableModels(AIProviderID provider) const {
    if (!AIProviders::canAnswer(provider))
        return {};
    // A copy, so filtering for image support leaves the stored list complete.
    QList<AIModelInfo> models = modelsByProvider_.value(provider);
    if (requiresVision_)
        models.removeIf([](const AIModelInfo& model) { return !model.isVisionCapable; });
    return models;
}

// Makes rows_ anew from the search text, the browsed provider and the loaded lists, then settles
// the highlight. With preserving set, the highlighted row is looked up again by its key, which
// suits a list that changed by itself; without it, the highlight starts over.
void AIChatModelOptionsPopover::rebuildRows(bool preserving) {
    QString rememberedKey;
    if (preserving) {
        // Read now, while the list and rows_ still match.
        const int highlighted = highlightedRow();
        if (highlighted >= 0)
            rememberedKey = selectionKey(rows_[highlighted]);
    }
    // Text of nothing but spaces counts as no search here and gives the browsed provider's list.
    const QString q = query_.trimmed();
    QList<Row> rows;
    auto modelRow = [](const AIModelInfo& model, AIProviderID provider) {
        Row row;
        row.kind = Row::Kind::model;
        row.model = model;
        row.provider = provider;
        return row;
    };
    auto header = [](const QString& title) {
        Row row;
        row.kind = Row::Kind::header;
        row.text = title;
        return row;
    };
    if (!q.isEmpty()) {
        // The matches of the browsed provider come first, then the others in their usual order.
        QList<AIProviderID> order{browsingProvider_};
        for (AIProviderID id : providers_)
            if (id != browsingProvider_)
                order.append(id);
        const ModelSearchQuery query(q);
        for (AIProviderID provider : order) {
            // Favourites go ahead of the rest within each provider. Two lists filled in one pass
            // keep the models' own order inside both groups.
            const QStringList favourites = ModelService::shared().favoriteModelIDs(provider);
            QList<AIModelInfo> first;
            QList<AIModelInfo> rest;
            for (const AIModelInfo& model : availableModels(provider)) {
                if (!query.matches(ModelSearchText::of(model)))
                    continue;
                (favourites.contains(model.id) ? first : rest).append(model);
            }
            // A provider without a match gets no header either.
            if (first.isEmpty() && rest.isEmpty())
                continue;
            if (providers_.size() > 1)
                rows.append(header(AIProviders::displayName(provider)));
            for (const AIModelInfo& model : first + rest)
                rows.append(modelRow(model, provider));
        }
        // Looks at the full list, before the filter for image support, and ignores case: typing
        // ABC-1 where abc-1 is listed adds no custom row.
        const QList<AIModelInfo>& browsed = modelsByProvider_.value(browsingProvider_);
        const bool listed = std::any_of(browsed.begin(), browsed.end(),
                                        [&](const AIModelInfo& model) { return model.id.toLower() == q.toLower(); });
        // A typed id is offered as it is, except where the model must be able to read images: an
        // unknown id cannot be known to.
        if (!requiresVision_ && !listed && AIProviders::canAnswer(browsingProvider_)) {
            // Placed after all matches, so the typed id is highlighted at first only when nothing
            // else was found.
            rows.append(header(QStringLiteral("Custom")));
            Row custom;
            custom.kind = Row::Kind::custom;
            custom.text = q;
            custom.provider = browsingProvider_;
            rows.append(custom);
        }
        // Possible when the custom row was held back: images are required, the id is listed, or
        // the provider cannot answer.
        if (rows.isEmpty()) {
            Row message;
            message.text = QStringLiteral("No matching models");
            rows.append(message);
        }
    } else {
        const QStringList favourites = ModelService::shared().favoriteModelIDs(browsingProvider_);
        QList<AIModelInfo> first;
        QList<AIModelInfo> rest;
        for (const AIModelInfo& model : availableModels(browsingProvider_))
            (favourites.contains(model.id) ? first : rest).append(model);
        // Without favourites the list has no headers at all. If every model is a favourite, only
        // the first header appears.
        if (!first.isEmpty()) {
            rows.append(header(QStringLiteral("Favorites")));
            for (const AIModelInfo& model : first)
                rows.append(modelRow(model, browsingProvider_));
            if (!rest.isEmpty())
                rows.append(header(QStringLiteral("All Models")));
        }
        for (const AIModelInfo& model : rest)
            rows.append(modelRow(model, browsingProvider_));
        if (rows.isEmpty()) {
            Row message;
            // The most telling reason comes first: a provider that cannot answer says why, then a
            // running request is named, and only then is the list called empty. If no reason is
            // given, the text stays empty.
            message.text = !AIProviders::canAnswer(browsingProvider_)
                               ? AIProviderFactory::unavailableReason(browsingProvider_).value_or(QString())
                           : loadingProviders_.contains(browsingProvider_) ? QStringLiteral("Loading models…")
                                                                           : QStringLiteral("No models available");
            rows.append(message);
        }
    }
    rows_ = rows;
    showRows();

    // The highlight is settled in three steps: the remembered row, then the model in use, then the
    // first row that can be chosen. The remembered key is empty when nothing was highlighted, and
    // empty keys are not looked up, as headers have them too.
    if (!rememberedKey.isEmpty())
        for (int i = 0; i < rows_.size(); ++i)
            if (selectionKey(rows_[i]) == rememberedKey) {
                selectRow(i);
                return;
            }
    // Only in the plain list of the provider in use; in a search the best place to start is the
    // first match.
    if (q.isEmpty() && browsingProvider_ == selectedProvider_)
        for (int i = 0; i < rows_.size(); ++i)
            if (isCurrentModelRow(i)) {
                selectRow(i);
                return;
            }
    // Headers are passed over, so Return has something to choose whenever the list offers
    // anything.
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == Row::Kind::model || rows_[i].kind == Row::Kind::custom) {
            selectRow(i);
            return;
        }
    tableView_->clearSelection();
}

// Hands the rows to the list; a lone message is shown centred instead.
void AIChatModelOptionsPopover::showRows() {
    // Each row gives exactly one item, so a row number from the list can be used in rows_
    // directly. A lone message is the exception: the list is then empty while rows_ holds one
    // entry.
    QList<ModelListItem> items;
    const bool message = rows_.size() == 1 && rows_.first().kind == Row::Kind::message;
    if (!message) {
        for (const Row& row : rows_) {
            switch (row.kind) {
            case Row::Kind::header:
            case Row::Kind::message:
                items.append(ModelListItem::header(row.text));
                break;
            case Row::Kind::model: {
                const bool favourite = ModelService::shared().favoriteModelIDs(row.provider).contains(row.model.id);
                // Provider and id must both match, so the same id listed by another provider is
                // not marked as current.
                const bool current = row.provider == selectedProvider_ && row.model.id == selectedModelID_;
                items.append(ModelListItem::modelRow(row.model, favourite, current));
                break;
            }
            case Row::Kind::custom:
                items.append(ModelListItem::custom(row.text));
                break;
            }
        }
    }
    // Read before the items are replaced and put back by number afterwards. That is right when
    // selectModel redraws the same rows; rebuildRows makes its own pick once this returns.
    const int highlighted = highlightedRow();
    listModel_->setItems(items);
    if (highlighted >= 0 && highlighted < items.size() && !message)
        selectRow(highlighted);
    messageLabel_->setText(message ? rows_.first().text : QString());
    messageLabel_->setVisible(message);
}

int AIChatModelOptionsPopover::highlightedRow() const {
    const QModelIndexList selected = tableView_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

bool AIChatModelOptionsPopover::isCurrentModelRow(int row) const {
    // Compares with the key a listed model would have, so a typed id in a custom row is not taken
    // for the current model's row.
    return row >= 0 && row < rows_.size() &&
           selectionKey(rows_[row]) == AIProviders::rawValue(selectedProvider_) + QLatin1Char('/') + selectedModelID_;
}

void AIChatModelOptionsPopover::selectRow(int row) {
    // Both lengths are checked, as the list is empty while a lone message is shown.
    if (row < 0 || row >= rows_.size() || row >= listModel_->rowCount())
        return;
    if (rows_[row].kind != Row::Kind::model && rows_[row].kind != Row::Kind::custom)
        return;
    const QModelIndex index = listModel_->index(row);
    tableView_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // The selection is already made, so NoUpdate only moves the current index along with it and
    // leaves the selection alone.
    tableView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    tableView_->scrollTo(index);
}

void AIChatModelOptionsPopover::reselectCurrentModelRow() {
    // If the model in use has no row here, for example after choosing a typed id, the highlight
    // stays where it is.
    for (int i = 0; i < rows_.size(); ++i)
        if (isCurrentModelRow(i)) {
            selectRow(i);
            return;
        }
}

// ---- keys in the search field ----

bool AIChatModelOptionsPopover::handleSearchKey(int key) {
    // Returns true for a key that was used up here, which keeps it from the search field.
    const auto selectable = [this](int row) {
        return rows_[row].kind == Row::Kind::model || rows_[row].kind == Row::Kind::custom;
    };
    const int count = int(rows_.size());
    const int highlighted = highlightedRow();
    switch (key) {
    case Qt::Key_Down:
        // Starts below the highlight, or at the top without one. With row 3 highlighted and a
        // header in row 4, the next is row 5. At the end nothing changes, as the search does not
        // wrap around.
        for (int row = highlighted < 0 ? 0 : highlighted + 1; row < count; ++row)
            if (selectable(row)) {
                selectRow(row);
                break;
            }
        return true;
    case Qt::Key_Up:
        // Section headers are stepped over to the model above them.
        for (int row = highlighted < 0 ? count - 1 : highlighted - 1; row >= 0; --row)
            if (selectable(row)) {
                selectRow(row);
                break;
            }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only a highlighted row is chosen: the typed text is chosen through its own "Use" row, which
        // is not offered where the model must read images.
        chooseRow(highlighted, true);
        return true;
    case Qt::Key_Escape:
        // The first Escape clears the search, the next one closes the popover. The signal is held
        // back for the same reason as in browseProvider.
        if (!searchField_->text().isEmpty()) {
            const QSignalBlocker blocker(searchField_);
            searchField_->clear();
            query_.clear();
            refreshProviderButtons();
            rebuildRows(false);
        } else {
            closePopover();
        }
        return true;
    // Letters and other keys go on to the field as ordinary typing.
    default:
        return false;
    }
}

bool AIChatModelOptionsPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations such as Ctrl with an arrow stay with the field. Shift is not in this list,
        // so Shift with Return works like Return.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        return handleSearchKey(key->key());
    }
    if (watched == tableView_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = tableView_->indexAt(pos);
        // Other buttons and clicks on empty space are left to the view. The row number is checked
        // before rows_ is read with it.
        if (mouse->button() != Qt::LeftButton || !index.isValid() || index.row() >= rows_.size())
            return false;
        const Row& row = rows_[index.row()];
        const bool onStar =
            row.kind == Row::Kind::model && ModelRowDelegate::starRect(tableView_->visualRect(index)).contains(pos);
        // The first click chose the row and rebuilt the list, so the view would no longer take the second
        // press as a double click: it is recognised here.
        if (event->type() == QEvent::MouseButtonDblClick && !onStar) {
            // The first click of the pair has already chosen the row; choosing it again closes the
            // popover.
            chooseRow(index.row(), true);
            return true;
        }
        if (onStar) {
            // The star toggles the favourite in place: it neither highlights nor chooses the row.
            if (event->type() == QEvent::MouseButtonRelease) {
                // The model moves to or from the favourites, so the rows are built again, with the
                // highlight kept by its key. The row reference above is no longer valid after
                // that.
                ModelService::shared().toggleFavorite(row.model.id, row.provider);
                rebuildRows(true);
            }
            // The press and the double click on a star are used up too, so the view never sees
            // half a click. Two quick clicks bring two releases and so toggle twice.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The anchor must not be null: its window becomes the popover's parent, and its rectangle decides
// where the popover appears.
PopoverWindow* AIChatModelOptionsPopover::present(QWidget* anchor, AIProviderID provider, const QString& model,
                                                  AIReasoningEffort effort, bool requiresVisionCapableModel,
                                                  Callbacks callbacks, bool remembersChatModelSelection) {
    auto* popover = new PopoverWindow(anchor->window());
    popover->setObjectName(QStringLiteral("AIChatModelOptionsPopover"));
    auto* content =
        new AIChatModelOptionsPopover(provider, model, effort, requiresVisionCapableModel, std::move(callbacks));
    // Set after construction, which is early enough: the constructor makes no choice that would be
    // saved, and it skips resizing while popover is null.
    content->remembersChatModelSelection = remembersChatModelSelection;
    content->popover = popover;
    popover->setContentWidget(content);
    // Measured from the finished content, so a model with many efforts gets its wider bar from the
    // start.
    popover->setContentSize(content->sizeHint());
    popover->showRelativeTo(anchor, anchor->rect(), PopoverWindow::Edge::above);
    return popover;
}
