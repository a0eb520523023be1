/*
 * Edits the actions of an ActionStore on two pages, a reorderable list and a detail form, one of
 * them visible at a time. actions_ is a working copy of the store's list and selectedIndex_ points
 * into it; loadSelectedAction() fills the form, and an edit changes a copy of the action and
 * writes that to the store. Changes to the list, provider or model then reload everything, while
 * name, icon and prompt edits go through commitSelectedAction(), which suppresses the reload so
 * that typing is not disturbed. isLoading_ marks changes made by code, so that selection and text
 * signals are not taken for user input.
 */
#include "settings/AIActionsSettingsView.h"

#include "ai/actions/ActionStore.h"
#include "ai/actions/PromptVariableToken.h"
#include "ai/providers/ChatModelResolver.h"
#include "ai/providers/models/ModelService.h"
#include "ai/providers/models/SearchableModelDropdownView.h"
#include "platform/Appearance.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ActionIconPicker.h"
#include "settings/ActionListRows.h"
#include "settings/PromptTextEdit.h"
#include "settings/PromptVariableFloatButton.h"
#include "ui/ElidingComboBox.h"
#include "ui/PopoverWindow.h"
#include "ui/SettingsCardBox.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QUuid>
#include <QVBoxLayout>

namespace {
const QString untitled = QStringLiteral("Untitled Action");

// A settings card that can take the accent colours of a chosen or focused state.
class AccentCardBox : public SettingsCardBox {
public:
    using SettingsCardBox::SettingsCardBox;
    // Background alpha (none keeps the card's own fill) and border alpha of the accent; none for both
    // restores the plain card.
    void setAccent(std::optional<qreal> backgroundAlpha, std::optional<qreal> borderAlpha) {
        backgroundAlpha_ = backgroundAlpha;
        borderAlpha_ = borderAlpha;
        update();
    }
    std::optional<qreal> borderAlpha() const { return borderAlpha_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor accent = Appearance::color(SystemColor::controlAccent, this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Insetting by half a pixel centres the one-pixel pen on the pixel grid, so the border
        // stays sharp and is not cut off at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // Fill and border fall back to the card's own colours independently. The prompt card
        // relies on this: it shows an accent border on a plain fill.
        painter.fillPath(path, backgroundAlpha_ ? Appearance::withAlpha(accent, *backgroundAlpha_) : backgroundColor());
        painter.setPen(QPen(borderAlpha_ ? Appearance::withAlpha(accent, *borderAlpha_) : borderColor(), 1));
        painter.drawPath(path);
    }

private:
    std::optional<qreal> backgroundAlpha_;
    std::optional<qreal> borderAlpha_;
};

// Strips blanks from both ends but leaves line breaks alone. For a tab, a space, "New" and a
// space, start stops at 2 and end at 5, which gives "New"; text made only of blanks ends with
// start equal to end and gives an empty string.
QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// No fill of its own: the card shows through. Only the base role is set, so the widget still follows
// the application's light or dark palette (a style sheet would replace the palette the rows read).
void clearBase(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
}

// Either variable counts, in any case, so "{OCR}" is found too. The chip's state and the refusal
// to insert a second variable both use this test and therefore agree.
bool containsVariable(const QString& prompt) {
    return prompt.contains(QStringLiteral("{ocr}"), Qt::CaseInsensitive) ||
           prompt.contains(QStringLiteral("{text}"), Qt::CaseInsensitive);
}
} // namespace

AIActionsSettingsView::AIActionsSettingsView(ActionStore& actionStore, ModelService& modelService, QWidget* parent)
    : QWidget(parent), actionStore_(actionStore), modelService_(modelService) {
    setObjectName(QStringLiteral("AIActionsSettingsView"));
    listPane_ = new SettingsPane({}, 562, this);
    detailPane_ = new SettingsPane({}, 562, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(listPane_);
    layout->addWidget(detailPane_);
    detailPane_->hide();
    buildListPage();
    buildDetailPage();
    // Has to follow both build calls, because loading fills the widgets of the detail page even
    // while that page is hidden.
    reloadFromStore();
    // The store posts synchronously on the main thread, so the flag set around the pane's own writes
    // is still set when their notification arrives.
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ActionStore::actionsDidChangeNotification), this,
        [this](const Notification&) {
            if (!isInternalStoreUpdate_)
                reloadFromStore();
        },
        &actionStore_);
    // The application-wide signal covers focus moves in both directions; the handler simply asks
    // the editor whether it has the focus now.
    connect(qApp, &QApplication::focusChanged, this, [this] { updatePromptFocusBorder(); });
}

AIActionsSettingsView::~AIActionsSettingsView() {
    // Closing the window in QWidget's destructor moves the focus, when this view is no longer whole.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

PopoverWindow* AIActionsSettingsView::iconPopover() const {
    return iconPopover_.data();
}

// Null when there are no actions or the index is out of range. The pointer leads into actions_,
// which reloadFromStore() replaces, so the editing methods copy the action before they change or
// store it.
const AIAction* AIActionsSettingsView::selectedAction() const {
    return selectedIndex_ >= 0 && selectedIndex_ < actions_.size() ? &actions_[selectedIndex_] : nullptr;
}

// ---- list page ----

void AIActionsSettingsView::buildListPage() {
    model_ = new ActionListModel(this);
    // A drop goes through moveAction(), so the store is changed first and the model is then
    // refilled from it.
    model_->onMove = [this](int from, int to) { return moveAction(from, to); };
    listView_ = new QListView;
    listView_->setObjectName(QStringLiteral("AIActionsList"));
    listView_->setModel(model_);
    listView_->setItemDelegate(new ActionRowDelegate(listView_));
    listView_->setAccessibleName(QStringLiteral("AI actions"));
    listView_->setFrameShape(QFrame::NoFrame);
    // The list needs no scroll bars of its own, because reloadFromStore() sets its height from the
    // number of actions.
    listView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView_->setMouseTracking(true);
    listView_->viewport()->setAttribute(Qt::WA_Hover);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setDragEnabled(true);
    listView_->setAcceptDrops(true);
    listView_->setDropIndicatorShown(true);
    listView_->setDragDropMode(QAbstractItemView::DragDrop);
    listView_->setDefaultDropAction(Qt::MoveAction);
    listView_->setDragDropOverwriteMode(false);
    listView_->setAutoFillBackground(false);
    listView_->viewport()->setAutoFillBackground(false);
    clearBase(listView_);
    listView_->setFixedHeight(ActionRows::listHeight(0));
    // A click opens the detail page even on the row that is already current, for which
    // currentRowChanged stays silent.
    connect(listView_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() >= actions_.size())
            return;
        selectRow(index.row());
        showDetailPage();
    });
    connect(listView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Reached by keyboard moves as well, which load the form without opening it.
                // Changes made by selectRow() and reloadFromStore() are skipped, since both load
                // the form themselves afterwards.
                if (isLoading_ || !current.isValid() || current.row() >= actions_.size())
                    return;
                selectedIndex_ = current.row();
                loadSelectedAction();
            });

    addButton_ = new QPushButton;
    addButton_->setObjectName(QStringLiteral("AddActionButton"));
    addButton_->setIcon(
        IconSet::icon(QStringLiteral("plus"), Appearance::color(SystemColor::label, this), 11, SymbolWeight::semibold));
    addButton_->setAccessibleName(QStringLiteral("Add Action"));
    addButton_->setToolTip(QStringLiteral("Add new action"));
    connect(addButton_, &QPushButton::clicked, this, [this] {
        addAction();
        showDetailPage();
    });
    resetButton_ = new QPushButton(QStringLiteral("Reset"));
    resetButton_->setFlat(true);
    resetButton_->setFont(Appearance::systemFont(12));
    resetButton_->setToolTip(QStringLiteral("Restore default actions"));
    connect(resetButton_, &QPushButton::clicked, this, [this] { resetToBuiltIns(); });
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    buttonRow->addWidget(resetButton_);
    buttonRow->addWidget(addButton_);

    auto* group = new SettingsGroup(
        QStringLiteral("Actions"), SettingsGroupBody::card(listView_, 4, 4, 4, 4),
        QStringLiteral("Drag to reorder. The first 9 actions get number shortcuts after capture."), buttons);
    listPane_->addArrangedView(group);
}

// Takes a fresh copy of the store's list and brings the model, the list height, the current row
// and the form in line with it. The selection is kept by position, not by id, so callers that add
// or move an action select the right row afterwards.
void AIActionsSettingsView::reloadFromStore() {
    isLoading_ = true;
    actions_ = actionStore_.actions();
    // With three actions and index 2 selected, removing one leaves two and the index drops to 1.
    // An empty list gives index 0, for which selectedAction() returns null.
    if (selectedIndex_ >= actions_.size())
        selectedIndex_ = actions_.isEmpty() ? 0 : int(actions_.size()) - 1;
    model_->setActions(actions_);
    listView_->setFixedHeight(ActionRows::listHeight(int(actions_.size())));
    if (!actions_.isEmpty())
        listView_->setCurrentIndex(model_->index(selectedIndex_));
    // Cleared before the form is loaded, because loadSelectedAction() sets and clears the same
    // flag. It does not nest, so an inner clear would end an outer guard early.
    isLoading_ = false;
    loadSelectedAction();
    updateControlStates();
}

// Moves the list and the form together. The list's own signal is muted, so the form is loaded
// exactly once here, also when the row was already current.
void AIActionsSettingsView::selectRow(int row) {
    selectedIndex_ = row;
    isLoading_ = true;
    listView_->setCurrentIndex(model_->index(row));
    isLoading_ = false;
    loadSelectedAction();
}

void AIActionsSettingsView::showDetailPage() {
    if (!selectedAction())
        return;
    isShowingDetail_ = true;
    listPane_->hide();
    detailPane_->show();
    // The same pane serves every action, so the scroll position left by the previous one is reset.
    detailPane_->scrollView()->verticalScrollBar()->setValue(0);
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

// Does nothing on the list page, which matters because loadSelectedAction() calls it whenever
// there is no selection, including during construction.
void AIActionsSettingsView::returnToList() {
    if (!isShowingDetail_)
        return;
    isShowingDetail_ = false;
    // The focus is dropped before the page is hidden, as Qt would otherwise pass it on to another
    // widget. Focus held outside this view is left alone.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    detailPane_->hide();
    listPane_->show();
    model_->refreshRows();
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

// No value means that the list page is showing. A name that is empty or only spaces and tabs is
// replaced by the placeholder title, so an open detail page has a visible title while its name is
// being cleared.
std::optional<QString> AIActionsSettingsView::detailNavigationTitle() const {
    if (!isShowingDetail_)
        return std::nullopt;
    const AIAction* action = selectedAction();
    const QString name = action ? trimmedSpacesAndTabs(action->name) : QString();
    return name.isEmpty() ? untitled : name;
}

void AIActionsSettingsView::addAction() {
    const AIProviderID provider = defaultProviderID();
    // The starting prompt below asks about an image, so the model has to be able to read one.
    const QString model = resolvedModel(provider, modelService_.selectedChatModelID(provider), true, std::nullopt);
    AIAction action;
    action.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    action.name = QStringLiteral("New Action");
    action.icon = QStringLiteral("sparkles");
    action.prompt = QStringLiteral("Summarize this image concisely.");
    // When nothing could be resolved the model stays unset, and loadSelectedAction() looks for one
    // again each time it shows the action.
    if (!model.isEmpty())
        action.model = model;
    // Numbered by position and capped: with 4 actions the new one gets 5, with 12 it gets 9.
    action.shortcut = std::min<int>(int(actions_.size()) + 1, 9);
    actionStore_.add(action);
    reloadFromStore();
    // Relies on the store putting an added action at the end of its list.
    if (!actions_.isEmpty())
        selectRow(int(actions_.size()) - 1);
}

void AIActionsSettingsView::deleteSelectedAction() {
    const AIAction* action = selectedAction();
    if (!action)
        return;
    actionStore_.remove(action->id);
    reloadFromStore();
    // After the reload the index points at a neighbour, so the page would show a different action;
    // going back to the list avoids that. If the removed action was the only one, the reload has
    // already returned to the list, hence the check.
    if (isShowingDetail_)
        returnToList();
}

void AIActionsSettingsView::resetToBuiltIns() {
    actionStore_.resetToBuiltIns();
    reloadFromStore();
    if (!actions_.isEmpty())
        selectRow(0);
}

// The target is a gap between rows, counted before the row is taken out, so it runs from 0 to
// count inclusive. The gaps directly above and below the row leave it where it is and are refused.
bool AIActionsSettingsView::moveAction(int from, int to) {
    const int count = int(actions_.size());
    if (from < 0 || from >= count || to < 0 || to > count || to == from || to == from + 1)
        return false;
    actionStore_.move(from, to);
    reloadFromStore();
    // Taking the row out shifts the later ones up by one. Moving row 1 to gap 4 lands it on row 3,
    // while moving row 3 to gap 1 lands it on row 1.
    const int moved = from < to ? to - 1 : to;
    if (moved >= 0 && moved < actions_.size())
        selectRow(moved);
    return true;
}

// ---- detail page ----

QWidget* AIActionsSettingsView::makeInputChoiceCard(QRadioButton* radio, const QString& symbol, const QString& detail) {
    auto* card = new AccentCardBox;
    // The filter makes the whole card clickable, not just the radio button in it.
    card->installEventFilter(this);
    card->setCursor(Qt::PointingHandCursor);
    // The visible name moves from the radio to a separate label beside the icon. The accessible
    // name keeps it available to screen readers once the radio's text is empty.
    const QString name = radio->text();
    radio->setText(QString());
    radio->setToolTip(detail);
    radio->setAccessibleName(name);
    radio->setAccessibleDescription(detail);
    // The two radios sit in different cards, so Qt's exclusivity among siblings does not link
    // them; setInputChoice() sets both.
    connect(radio, &QRadioButton::clicked, this, [this, radio] { setInputChoice(radio == textRadio_); });
    auto* icon = new SymbolView(symbol, 15, SymbolWeight::regular, SystemColor::secondaryLabel);
    icon->setFixedSize(18, 18);
    // The icon and the two labels let the mouse through, so a click on them reaches the card and
    // its event filter.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    (radio == fullRadio_ ? fullIcon_ : textIcon_) = icon;
    auto* title = new SystemLabel(name, 12.5, QFont::Medium);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* description = new SystemLabel(detail, 11.5, QFont::Normal, SystemColor::secondaryLabel);
    description->setWordWrap(true);
    description->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(icon);
    top->addWidget(title, 1);
    top->addWidget(radio);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 10, 9);
    column->setSpacing(4);
    column->addLayout(top);
    column->addWidget(description);
    (radio == fullRadio_ ? fullCard_ : textCard_) = card;
    return card;
}

void AIActionsSettingsView::buildDetailPage() {
    // Header: icon, name over shortcut hint, Delete.
    iconButton_ = new ActionIconButton;
    connect(iconButton_, &QAbstractButton::clicked, this, [this] { openIconPicker(); });
    nameField_ = new QLineEdit;
    nameField_->setObjectName(QStringLiteral("ActionNameField"));
    nameField_->setPlaceholderText(QStringLiteral("Action name"));
    nameField_->setFont(Appearance::systemFont(14, QFont::DemiBold));
    nameField_->setFrame(false);
    nameField_->setToolTip(QStringLiteral("Click to rename"));
    clearBase(nameField_);
    // textEdited is emitted for typing only, so the setText() in loadSelectedAction() does not
    // come back as a rename.
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) { nameEdited(text); });
    shortcutHintLabel_ = new SystemLabel(QString(), 11, QFont::Normal, SystemColor::secondaryLabel);
    shortcutHintLabel_->setTailTruncation(true);
    deleteButton_ = new QPushButton(QStringLiteral("Delete"));
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteSelectedAction(); });
    auto* header = new SettingsCardBox;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 12, 14, 12);
    headerRow->setSpacing(12);
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(2);
    textColumn->addWidget(nameField_);
    textColumn->addWidget(shortcutHintLabel_);
    headerRow->addWidget(iconButton_);
    headerRow->addLayout(textColumn, 1);
    headerRow->addWidget(deleteButton_);
    detailPane_->addArrangedView(header);

    // AI model.
    providerPopUp_ = new ElidingComboBox;
    providerPopUp_->setObjectName(QStringLiteral("ProviderPopUp"));
    providerPopUp_->setFixedWidth(240);
    providerPopUp_->setFont(Appearance::systemFont(13));
    // activated is emitted only for a choice by the user, so populateProviderPopUp() can rebuild
    // the entries without a guard.
    connect(providerPopUp_, &QComboBox::activated, this, [this] { providerChanged(); });
    // Starting values only; loadSelectedAction() sets the provider, the model and the vision
    // requirement for the action it shows.
    modelDropdown_ = new SearchableModelDropdownView(defaultProviderID(), QString(), false, 240);
    modelDropdown_->onModelSelected = [this](const QString& id) { chooseModel(id); };
    auto* modelStack = new QWidget;
    auto* modelRows = new QVBoxLayout(modelStack);
    modelRows->setContentsMargins(0, 0, 0, 0);
    modelRows->setSpacing(0);
    modelRows->addWidget(new SettingsRow(QStringLiteral("Provider"), std::nullopt, nullptr, providerPopUp_));
    modelRows->addWidget(new SettingsRow(QStringLiteral("Model"), std::nullopt, nullptr, modelDropdown_));
    detailPane_->addArrangedView(
        new SettingsGroup(QStringLiteral("AI model"), SettingsGroupBody::card(modelStack, 4, 0, 4, 0)));

    // Send to AI.
    fullRadio_ = new QRadioButton(QStringLiteral("Full screenshot"));
    textRadio_ = new QRadioButton(QStringLiteral("Extracted text"));
    auto* choices = new QWidget;
    auto* choiceRow = new QHBoxLayout(choices);
    choiceRow->setContentsMargins(0, 0, 0, 0);
    choiceRow->setSpacing(8);
    choiceRow->addWidget(makeInputChoiceCard(fullRadio_, QStringLiteral("photo"),
                                             QStringLiteral("Sends the image. Best for layouts, charts, and visuals.")),
                         1);
    choiceRow->addWidget(
        makeInputChoiceCard(textRadio_, QStringLiteral("doc.text"),
                            QStringLiteral("Reads text on this computer first. Faster, works with any model.")),
        1);
    detailPane_->addArrangedView(new SettingsGroup(QStringLiteral("Send to AI"), SettingsGroupBody::plain(choices)));
    updateInputChoiceAppearance();

    // Instructions.
    auto* promptCard = new AccentCardBox;
    promptCard_ = promptCard;
    promptView_ = new PromptTextEdit;
    promptView_->setObjectName(QStringLiteral("PromptTextView"));
    promptView_->setPlaceholderText(QStringLiteral(
        "Describe what the AI should do, e.g. \"Translate the text into English and keep the formatting.\""));
    promptView_->setFixedHeight(160);
    clearBase(promptView_);
    // Unlike the name field's signal, this one also fires when code replaces the text. That is why
    // calls to setPrompt() are wrapped in isLoading_.
    connect(promptView_, &QTextEdit::textChanged, this, [this] { promptEdited(); });
    ocrChip_ = new PromptVariableFloatButton(QStringLiteral("{ocr}"), QStringLiteral("Screenshot context"),
                                             QStringLiteral("Insert screenshot context at cursor"));
    ocrChip_->setFixedHeight(24);
    // The guarded pointer turns a call that arrives after the view is gone into a no-op.
    ocrChip_->onClick = [self = QPointer(this)](const QString& token) {
        if (self)
            self->insertPromptVariable(token);
    };
    auto* cardLayout = new QVBoxLayout(promptCard);
    cardLayout->setContentsMargins(14, 12, 14, 12);
    cardLayout->addWidget(promptView_);
    // The chip is a child of the card but not in its layout, so it floats over the editor's lower
    // right corner. The event filter places it.
    ocrChip_->setParent(promptCard);
    promptCard->installEventFilter(this);
    detailPane_->addArrangedView(
        new SettingsGroup(QStringLiteral("Instructions"), SettingsGroupBody::plain(promptCard)));
}

bool AIActionsSettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == promptCard_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // Keeps the chip 12 pixels from the right edge and 10 from the bottom. In a card of 500 by
        // 184 with a chip 80 wide, it goes to x 408 and y 150.
        const QSize size = ocrChip_->sizeHint();
        ocrChip_->setGeometry(promptCard_->width() - 12 - size.width(), promptCard_->height() - 10 - 24, size.width(),
                              24);
        ocrChip_->raise();
    } else if ((watched == fullCard_ || watched == textCard_) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The choice is made on release and only while the pointer is still over the card, so
        // dragging off the card cancels it.
        if (mouse->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint()))
            setInputChoice(watched == textCard_);
    } else if ((watched == fullCard_ || watched == textCard_) && event->type() == QEvent::MouseButtonPress) {
        // The press is used up here and does not travel on to the widgets behind the card.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AIActionsSettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The strength of the chosen card's fill depends on dark mode and is stored in the card, so a
    // repaint alone would keep the old value.
    if (Appearance::isAppearanceChange(event)) {
        updateInputChoiceAppearance();
        updatePromptFocusBorder();
    }
}

void AIActionsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The form also shows whether providers are enabled and configured and which models they have.
    // The store's notification does not cover that, so it is read again whenever the view appears.
    reloadFromStore();
}

// Counts from 1, so callers pass the row plus one. Row 8 gets the hint for key 9, and row 9 is the
// first without a shortcut.
QString AIActionsSettingsView::shortcutHintText(int position) {
    if (position >= 1 && position <= 9)
        return QStringLiteral("Press %1 after capturing to run this action").arg(position);
    return QStringLiteral("No number shortcut. Drag into the top 9 to add one.");
}

AIProviderID AIActionsSettingsView::defaultProviderID() {
    return AIProviders::activeProvider();
}

// A provider normally counts as available when it is both configured and enabled; forcedAvailable
// replaces that check, so a model can be chosen for a provider that is not ready. An empty string
// means that no model was found, and callers turn it back into no value before storing it.
QString AIActionsSettingsView::resolvedModel(AIProviderID provider, const std::optional<QString>& preferred,
                                             bool requiresVision, std::optional<bool> forcedAvailable) const {
    const bool available =
        forcedAvailable.value_or(AIProviders::isConfigured(provider) && AIProviders::isEnabled(provider));
    return resolveChatModelID(preferred, modelService_.cachedModels(provider), modelService_.favoriteModelIDs(provider),
                              requiresVision, available)
        .value_or(QString());
}

// Rebuilds the menu with the default entry first, which carries no data, then the usable providers
// with their raw value as data. A stored provider that is not usable is added at the end, so the
// menu shows what the action really holds.
void AIActionsSettingsView::populateProviderPopUp(const AIAction* action) {
    providerPopUp_->clear();
    providerPopUp_->addItem(QStringLiteral("Default Provider (%1)").arg(AIProviders::displayName(defaultProviderID())));
    QStringList listed;
    for (AIProviderID id : AIProviders::allCases()) {
        if (!AIProviders::isUsable(id))
            continue;
        // The separator is added only once a usable provider turns up, so it never trails the
        // default entry alone. It takes up an index of its own, which is why entries are looked up
        // by data and not by position.
        if (listed.isEmpty())
            providerPopUp_->insertSeparator(providerPopUp_->count());
        providerPopUp_->addItem(AIProviders::displayName(id), AIProviders::rawValue(id));
        listed.append(AIProviders::rawValue(id));
    }
    if (action && action->provider) {
        if (const std::optional<AIProviderID> stored = AIProviders::fromRawValue(*action->provider);
            stored && !listed.contains(*action->provider)) {
            // The first matching state wins: a provider that is both disabled and not configured
            // is shown as "Disabled".
            const QString state = !AIProviders::isEnabled(*stored)      ? QStringLiteral("Disabled")
                                  : !AIProviders::isConfigured(*stored) ? QStringLiteral("Not Configured")
                                                                        : QStringLiteral("Cannot Answer Yet");
            providerPopUp_->addItem(QStringLiteral("%1 (%2)").arg(AIProviders::displayName(*stored), state),
                                    *action->provider);
            // The entry can be shown as the current one but cannot be picked from the menu again.
            if (auto* items = qobject_cast<QStandardItemModel*>(providerPopUp_->model()))
                items->item(providerPopUp_->count() - 1)->setEnabled(false);
        }
    }
    // Without a stored provider, or with a raw value that is not recognised, the match is -1 and
    // the default entry at 0 is shown.
    const int match = action && action->provider ? providerPopUp_->findData(*action->provider) : -1;
    providerPopUp_->setCurrentIndex(std::max(match, 0));
}

// Fills the form from the selected action. Widgets are written only with values that come from the
// action, and the store is touched in one case, when a blank prompt has to be replaced.
void AIActionsSettingsView::loadSelectedAction() {
    const AIAction* selected = selectedAction();
    if (!selected) {
        updateControlStates();
        returnToList();
        return;
    }
    // Works on a copy, because the commit further down overwrites the element that the pointer
    // leads to.
    AIAction action = *selected;
    iconButton_->setSymbol(ActionRows::symbol(action));
    // Only a different name replaces the field's text: the pane's own trimmed write keeps the caret.
    if (trimmedSpacesAndTabs(nameField_->text()) != action.name)
        nameField_->setText(action.name);
    shortcutHintLabel_->setText(shortcutHintText(selectedIndex_ + 1));
    populateProviderPopUp(&action);

    const std::optional<AIProviderID> parsed =
        action.provider ? AIProviders::fromRawValue(*action.provider) : std::nullopt;
    // A missing or unrecognised provider falls back to the active one, without changing what the
    // action stores.
    const AIProviderID effective = parsed.value_or(defaultProviderID());
    modelDropdown_->setRequiresVisionCapableModel(!action.useVisionOCR);
    modelDropdown_->setProvider(effective);
    QString shownModel;
    // For this provider a model stored in the action is passed over in favour of the one resolved
    // from the current selection. The result is only displayed, not saved.
    if (effective == AIProviderID::glintframe || !action.model || action.model->isEmpty())
        shownModel = resolvedModel(effective, modelService_.selectedChatModelID(effective), false, std::nullopt);
    else
        shownModel = *action.model;
    modelDropdown_->setSelectedModelID(shownModel);

    fullRadio_->setChecked(!action.useVisionOCR);
    textRadio_->setChecked(action.useVisionOCR);
    updateInputChoiceAppearance();

    // The replacement text is saved at once, so the store and the editor show the same prompt.
    if (ActionEngine::isBlank(action.prompt)) {
        const AIAction normalized = ActionEngine::normalized(action);
        if (normalized.prompt != action.prompt) {
            action = normalized;
            commitSelectedAction(action);
        }
    }
    // The editor is left alone when it already holds this text, so a reload during editing does
    // not move the caret. The flag keeps promptEdited() from treating the replacement as typing.
    if (promptView_->plainPrompt() != action.prompt) {
        isLoading_ = true;
        promptView_->setPrompt(action.prompt);
        isLoading_ = false;
    }
    updateVariableChip();
    updateControlStates();
}

void AIActionsSettingsView::updateControlStates() {
    const bool has = selectedAction() != nullptr;
    deleteButton_->setEnabled(has);
    promptView_->setReadOnly(!has);
    // Has to come after setReadOnly(), which sets interaction flags of its own. Without an action
    // the text cannot even be selected.
    promptView_->setTextInteractionFlags(has ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    updateVariableChip();
}

// Updates the working copy and the store without a reload. Since the form and the list are not
// refreshed by it, the caller has to bring the affected widgets and the list row up to date.
void AIActionsSettingsView::commitSelectedAction(const AIAction& action) {
    if (selectedIndex_ >= 0 && selectedIndex_ < actions_.size())
        actions_[selectedIndex_] = action;
    isInternalStoreUpdate_ = true;
    actionStore_.update(action);
    isInternalStoreUpdate_ = false;
}

void AIActionsSettingsView::nameEdited(const QString& text) {
    const AIAction* selected = selectedAction();
    if (!selected)
        return;
    AIAction action = *selected;
    // Only the stored name is trimmed, not the field. After typing "Sum " the action holds "Sum"
    // and the space stays, so a second word can follow.
    action.name = trimmedSpacesAndTabs(text);
    commitSelectedAction(action);
    // The row's title follows in place: resetting the list would re-select the row and rebuild this
    // page (and ask a cloud provider for its models) on every keystroke.
    model_->updateAction(selectedIndex_, action);
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

void AIActionsSettingsView::openIconPicker() {
    const AIAction* action = selectedAction();
    if (!action)
        return;
    auto* popover = new PopoverWindow(this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* picker = new ActionIconPickerView(ActionRows::symbol(*action));
    // The picker's callback may run when the view or the popover is already gone, so each is
    // checked separately before use.
    picker->onSelectIcon = [self = QPointer(this), popover = QPointer(popover)](const QString& symbol) {
        if (self)
            self->chooseIcon(symbol);
        if (popover)
            popover->close();
    };
    popover->setContentWidget(picker);
    connect(popover, &PopoverWindow::closed, popover, &QObject::deleteLater);
    iconPopover_ = popover;
    popover->showRelativeTo(iconButton_, iconButton_->rect(), PopoverWindow::Edge::below);
}

void AIActionsSettingsView::chooseIcon(const QString& symbol) {
    const AIAction* selected = selectedAction();
    if (!selected)
        return;
    AIAction action = *selected;
    action.icon = symbol;
    commitSelectedAction(action);
    // The commit does not reload anything, so the button and the list row are updated by hand.
    iconButton_->setSymbol(symbol);
    model_->updateAction(selectedIndex_, action);
}

// Setting the index from code does not emit activated, so the change is applied explicitly. An
// unknown raw value selects the default entry.
void AIActionsSettingsView::selectProviderByRawValue(const QString& raw) {
    providerPopUp_->setCurrentIndex(std::max(providerPopUp_->findData(raw), 0));
    providerChanged();
}

void AIActionsSettingsView::providerChanged() {
    const AIAction* selected = selectedAction();
    if (!selected)
        return;
    AIAction action = *selected;
    const QVariant data = providerPopUp_->currentData();
    // The default entry has no data and so leaves the provider unset; such an action follows
    // whichever provider is active later on.
    action.provider = data.typeId() == QMetaType::QString ? std::optional<QString>(data.toString()) : std::nullopt;
    const std::optional<AIProviderID> parsed =
        action.provider ? AIProviders::fromRawValue(*action.provider) : std::nullopt;
    const AIProviderID effective = parsed.value_or(defaultProviderID());
    // Resolved in two passes. The first finds the provider's selected model without asking for
    // vision; the second takes it as the preference, requires vision if the action sends the
    // screenshot, and treats the provider as available.
    const QString candidate =
        resolvedModel(effective, modelService_.selectedChatModelID(effective), false, std::nullopt);
    const QString model = resolvedModel(effective, candidate.isEmpty() ? std::nullopt : std::optional(candidate),
                                        !action.useVisionOCR, true);
    action.model = model.isEmpty() ? std::nullopt : std::optional(model);
    modelDropdown_->setProvider(effective);
    modelDropdown_->setRequiresVisionCapableModel(!action.useVisionOCR);
    modelDropdown_->setSelectedModelID(model);
    actionStore_.update(action);
    reloadFromStore();
}

void AIActionsSettingsView::chooseModel(const QString& modelID) {
    const AIAction* selected = selectedAction();
    // The dropdown has the last word on whether a model can be used here, so a refused one is
    // never stored.
    if (!selected || !modelDropdown_->canSelectModel(modelID))
        return;
    AIAction action = *selected;
    action.model = modelID;
    actionStore_.update(action);
    reloadFromStore();
}

// Switches between sending the screenshot and sending extracted text. The prompt is adjusted first
// and the model second, each with its own write to the store if something changed.
void AIActionsSettingsView::setInputChoice(bool usesExtractedText) {
    fullRadio_->setChecked(!usesExtractedText);
    textRadio_->setChecked(usesExtractedText);
    updateInputChoiceAppearance();
    if (!usesExtractedText) {
        // Without extracted text the variables have nothing to stand for.
        const QString plain = promptView_->plainPrompt();
        const QString cleaned = PromptVariableToken::removingPromptVariables(plain);
        if (cleaned != plain) {
            // The caret is put back where it was, or at the end if the text became shorter:
            // position 30 in a prompt cut to 24 characters becomes 24.
            const int caret = promptView_->textCursor().position();
            isLoading_ = true;
            promptView_->setPrompt(cleaned);
            isLoading_ = false;
            QTextCursor cursor = promptView_->textCursor();
            cursor.setPosition(std::min<int>(caret, int(cleaned.size())));
            promptView_->setTextCursor(cursor);
            // The replacement ran under isLoading_, so promptEdited() ignored it and the new
            // prompt has to be stored here.
            if (const AIAction* selected = selectedAction()) {
                AIAction action = *selected;
                action.prompt = cleaned;
                commitSelectedAction(action);
            }
        }
    }
    // Fetched again after the prompt was committed, so that the copy below carries the cleaned
    // text and does not write the old one back.
    const AIAction* selected = selectedAction();
    if (selected && selected->useVisionOCR != usesExtractedText) {
        AIAction action = *selected;
        const std::optional<AIProviderID> parsed =
            action.provider ? AIProviders::fromRawValue(*action.provider) : std::nullopt;
        const AIProviderID provider = parsed.value_or(defaultProviderID());
        QString current = action.model.value_or(QString());
        if (current.isEmpty())
            current = resolvedModel(provider, modelService_.selectedChatModelID(provider), false, std::nullopt);
        // The present model is offered as the preference, and vision is required only when the
        // screenshot is sent.
        const QString model = resolvedModel(provider, current.isEmpty() ? std::nullopt : std::optional(current),
                                            !usesExtractedText, true);
        action.useVisionOCR = usesExtractedText;
        action.model = model.isEmpty() ? std::nullopt : std::optional(model);
        actions_[selectedIndex_] = action;
        modelDropdown_->setRequiresVisionCapableModel(!usesExtractedText);
        modelDropdown_->setSelectedModelID(model);
        // Written without the internal flag, so the store's notification reloads the view with the
        // new state.
        actionStore_.update(action);
    }
    updateVariableChip();
}

void AIActionsSettingsView::updateInputChoiceAppearance() {
    if (!fullCard_ || !textCard_)
        return;
    const bool text = textRadio_->isChecked();
    const bool dark = Appearance::isDark(this);
    for (SettingsCardBox* card : {fullCard_, textCard_}) {
        // True for the card that matches the choice: for the full card the comparison is false,
        // which equals text when the screenshot is chosen.
        const bool chosen = (card == textCard_) == text;
        // The cast holds because makeInputChoiceCard() creates both cards as AccentCardBox. The
        // fill is stronger in dark mode, 0.2 against 0.08.
        static_cast<AccentCardBox*>(card)->setAccent(chosen ? std::optional<qreal>(dark ? 0.2 : 0.08) : std::nullopt,
                                                     chosen ? std::optional<qreal>(0.62) : std::nullopt);
    }
    fullIcon_->setTint(text ? SystemColor::secondaryLabel : SystemColor::controlAccent);
    textIcon_->setTint(text ? SystemColor::controlAccent : SystemColor::secondaryLabel);
}

// ---- prompt editor ----

void AIActionsSettingsView::promptEdited() {
    // One guarded pass: converting typed variables edits the text again, which must not re-enter.
    if (isLoading_ || isEditingPrompt_ || !selectedAction())
        return;
    isEditingPrompt_ = true;
    promptView_->convertTypedVariables();
    AIAction action = *selectedAction();
    // Read after the conversion, so the stored prompt reflects the converted variables. The
    // comparison below skips the write when the text is the same as before, for instance after a
    // change of formatting only.
    const QString prompt = promptView_->plainPrompt();
    if (action.prompt != prompt) {
        action.prompt = prompt;
        commitSelectedAction(action);
    }
    isEditingPrompt_ = false;
    updateVariableChip();
}

// Tells whether a variable inserted here would run into the character before it. After "Read" a
// space is needed; at the start of the text, after white space or after an opening bracket or
// quote it is not.
bool AIActionsSettingsView::needsSpaceBeforeVariable(int position) const {
    if (position < 1)
        return false;
    // The raw text has one character for each document position, with U+2029 between paragraphs,
    // so a cursor position can index it directly.
    const QString text = promptView_->document()->toRawText();
    if (position - 1 >= text.size())
        return false;
    const QChar c = text[position - 1];
    return !(c.isSpace() || c == QChar::ParagraphSeparator || QStringLiteral("{\"'([").contains(c));
}

// The counterpart for the character that follows. Before a letter a space is needed; at the end of
// the text or before closing brackets, quotes and punctuation it is not, so a comma stays attached
// to the variable.
bool AIActionsSettingsView::needsSpaceAfterVariable(int position) const {
    const QString text = promptView_->document()->toRawText();
    if (position >= text.size())
        return false;
    const QChar c = text[position];
    return !(c.isSpace() || c == QChar::ParagraphSeparator || QStringLiteral("}\"')].,:;!?").contains(c));
}

void AIActionsSettingsView::insertPromptVariable(const QString& token) {
    if (!selectedAction() || containsVariable(promptView_->plainPrompt()))
        return;
    // Clicking the chip can leave the focus elsewhere; moving it to the editor lets typing
    // continue right after the variable.
    if (!promptView_->hasFocus())
        promptView_->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = promptView_->textCursor();
    // The character count includes the final paragraph separator, so the last caret position is
    // one less: "abc" counts 4 and ends at 3.
    const int end = promptView_->document()->characterCount() - 1;
    if (cursor.position() > end)
        cursor.setPosition(end);
    // With text selected, the characters just outside the selection decide about the spaces. With
    // the caret between "Sum" and "up", the insertion becomes the token with a space on both
    // sides.
    const int at = cursor.selectionStart();
    const bool before = needsSpaceBeforeVariable(at);
    const bool after = needsSpaceAfterVariable(cursor.selectionEnd());
    const QString insertion =
        (before ? QStringLiteral(" ") : QString()) + token.toLower() + (after ? QStringLiteral(" ") : QString());
    PromptTextEdit::insertPrompt(cursor, insertion);
    promptView_->setTextCursor(cursor);
    if (const AIAction* selected = selectedAction()) {
        AIAction action = *selected;
        action.prompt = promptView_->plainPrompt();
        // The insertion may already have been stored by promptEdited() through textChanged;
        // comparing first avoids a second write.
        if (action != *selected)
            commitSelectedAction(action);
    }
    updateVariableChip();
}

void AIActionsSettingsView::updateVariableChip() {
    // The editor's textChanged is connected before the chip is created, so this can be asked for
    // too early.
    if (!ocrChip_)
        return;
    const AIAction* action = selectedAction();
    const bool usesText = action && action->useVisionOCR;
    const bool present = containsVariable(promptView_->plainPrompt());
    // The chip is shown only for actions that send extracted text. It is disabled while the prompt
    // holds a variable and becomes available again once that is deleted.
    ocrChip_->setVisible(usesText);
    ocrChip_->setPresentInPrompt(present);
    ocrChip_->setEnabled(action && usesText && !present);
    ocrChip_->refreshAppearance();
}

void AIActionsSettingsView::updatePromptFocusBorder() {
    if (!promptCard_)
        return;
    // The editor has the focus, but the card around it draws the border. The fill stays plain, so
    // only the outline marks the focused state.
    static_cast<AccentCardBox*>(promptCard_)
        ->setAccent(std::nullopt, promptView_->hasFocus() ? std::optional<qreal>(0.62) : std::nullopt);
}
