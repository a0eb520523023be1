/*
 * Builds and drives a settings pane with a list of AI providers and one set-up page per provider,
 * made when first opened and then kept. Controls sit in maps keyed by int(provider), and a null
 * entry means that page is not built yet. Handlers change the stored settings or the cached state
 * (savedKeys_, cloudSignedIn_, chatGPTState_), then call refreshList or updateAccountRows to
 * redraw from it. Keyring reads, saves and connection tests are coroutines that check a QPointer
 * to the view after waiting, because the view may be gone by then. The full key load starts at the
 * first show event.
 */
#include "settings/ProvidersSettingsView.h"

#include "ai/actions/ActionStore.h"
#include "ai/providers/OpenRouterProvider.h"
#include "ai/providers/chatgpt/ChatGPTProviderError.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"
#include "ai/providers/models/ModelService.h"
#include "cloud/CloudAuthManager.h"
#include "core/KeychainStore.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"
#include "platform/Workspace.h"
#include "settings/ProviderConnectionProbes.h"
#include "settings/ProviderStatusPill.h"
#include "settings/SettingsConfirmation.h"
#include "ui/ProgressSpinner.h"
#include "ui/SettingsCardBox.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsIconBadge.h"
#include "ui/SettingsNavigationRow.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"
#include "ui/SystemLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The keyring account that holds a provider's API key; nullopt marks a provider without one.
// buildDetail uses this to choose the key page, and loadKeys to skip providers with no key to
// read.
std::optional<QString> keyAccount(AIProviderID provider) {
    switch (provider) {
    case AIProviderID::openrouter:
        return QString::fromLatin1(KeychainAccount::openRouterKey);
    case AIProviderID::openai:
        return QString::fromLatin1(KeychainAccount::openAIKey);
    case AIProviderID::anthropic:
        return QString::fromLatin1(KeychainAccount::anthropicKey);
    default:
        return std::nullopt;
    }
}

// Finds the timer that showFeedback attached to this label, or null if it has shown no passing
// message yet. The object name must match the one showFeedback sets.
QTimer* feedbackTimer(QLabel* label) {
    return label->findChild<QTimer*>(QStringLiteral("feedbackClear"), Qt::FindDirectChildrenOnly);
}

// Writes a text that stays, and the base of every passing message too. It stops a running clear
// timer first; otherwise a "Saved ✓" from a moment ago would wipe an error written after it. Empty
// text hides the label.
void setNote(QLabel* label, const QString& text, SystemColor color) {
    if (QTimer* pending = feedbackTimer(label))
        pending->stop(); // what is written now stays until it is replaced
    // A line beside a control keeps to its width: a long error ends in an ellipsis (whole in the tool
    // tip) instead of pushing the control or squeezing the row's title.
    if (const int width = label->property("elideWidth").toInt(); width > 0) {
        // The width comes from elidingLine: on a 280 wide label a longer text is cut with an
        // ellipsis, and the whole text goes to the tool tip and the fullText property. A label
        // without the property reads as 0 and takes the other branch.
        const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
        label->setText(shown);
        label->setToolTip(shown == text ? QString() : text);
        label->setProperty("fullText", text);
    } else {
        label->setText(text);
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Appearance::color(color, Appearance::isDark(label)));
    label->setPalette(palette);
    label->setVisible(!text.isEmpty());
}

// A passing confirmation (or refusal) of what the user just did: it goes after 1.8 s, and a newer one
// gets its full time.
void showFeedback(QLabel* label, const QString& text, SystemColor color) {
    // setNote has to run before the timer starts, since it stops the timer.
    setNote(label, text, color);
    QTimer* timer = feedbackTimer(label);
    if (!timer) {
        timer = new QTimer(label);
        timer->setObjectName(QStringLiteral("feedbackClear"));
        timer->setSingleShot(true);
        // The label is both the timer's parent and the connection's context, so the timer goes
        // with the label and cannot fire on a deleted one.
        QObject::connect(timer, &QTimer::timeout, label,
                         [label] { setNote(label, QString(), SystemColor::secondaryLabel); });
    }
    // Starting a running single-shot timer restarts it, which gives the newer message its full
    // time.
    timer->start(ProvidersSettingsView::feedbackDurationMs);
}

// A note under a row: it wraps instead of eliding and starts hidden, so it takes no room unless
// reserveOneLine is applied.
QLabel* noteLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setVisible(false);
    return label;
}

// A note above the Connection row keeps its line while empty: a passing "Saved ✓" would otherwise push
// Test Connection down and back, and a click aimed at the button would land on nothing.
void reserveOneLine(QLabel* note) {
    // The margins are part of the reserved height, so set them before calling this. With 0 above,
    // 6 below and a font 16 high the line keeps 22.
    const QMargins m = note->contentsMargins();
    note->setMinimumHeight(note->fontMetrics().height() + m.top() + m.bottom());
    QSizePolicy policy = note->sizePolicy();
    // A hidden widget normally gives up its place in the layout; this keeps it, which is what
    // holds the row below still.
    policy.setRetainSizeWhenHidden(true);
    note->setSizePolicy(policy);
}

// Counts the actions that name this provider explicitly, by raw value. Actions that rely on the
// default provider are not included, so disabling the default does not warn about them here.
int actionsUsing(AIProviderID provider) {
    int count = 0;
    for (const AIAction& action : ActionStore::shared().actions())
        count += action.provider == AIProviders::rawValue(provider);
    return count;
}

// A line that stays on one line at most `width` points wide, however long its text.
QLabel* elidingLine(QWidget* parent, int width) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // This property is what makes setNote elide; without it the text would be clipped at the
    // maximum width with no ellipsis.
    label->setProperty("elideWidth", width);
    label->setMaximumWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setVisible(false);
    return label;
}

QLabel* accountText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Appearance::color(SystemColor::secondaryLabel, false));
    label->setPalette(palette);
    return label;
}

// Stacks the views in a box without margins. Adding them to the layout makes the box their parent,
// so the box owns them from then on.
QWidget* column(const QList<QWidget*>& views, int spacing = 8) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views)
        layout->addWidget(view);
    return box;
}
} // namespace

// Sets up the list and the observers; detail pages wait for showDetail. A service passed in
// replaces the shared one everywhere through chatGPT(). Without it the first account state comes
// from storedState(), so the shared service is not asked for here.
ProvidersSettingsView::ProvidersSettingsView(HttpClient* http, ChatGPTService* chatGPTService, QWidget* parent)
    : QWidget(parent), http_(http), pages_(new QStackedWidget(this)), chatGPTOverride_(chatGPTService),
      chatGPTState_(chatGPTService ? chatGPTService->accountState() : ChatGPTAccount::storedState()) {
    // A replaceable callback, run when a provider's key, address or account has changed or a test
    // has succeeded. Callers check it for empty, so it may be cleared.
    onModelsStale = [](AIProviderID provider) {
        // The result lands in the model cache; a failure leaves the cached list as it was.
        [](AIProviderID id) -> QCoro::Task<> {
            // The inner lambda captures nothing and takes the id as a parameter on purpose:
            // parameters are copied into the coroutine, while captures live in the lambda object,
            // which is destroyed as soon as this call returns. The task is not awaited, so the
            // caller goes on while the fetch runs.
            try {
                co_await ModelService::shared().fetchModels(id);
            } catch (const std::exception&) {
            }
        }(provider);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    listPage_ = buildList();
    pages_->addWidget(listPage_);
    // Needs the rows and pills that buildList has just registered, because it uses them without a
    // null check.
    refreshList();

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Any sign-in or sign-out of the cloud reads the session from the keyring again instead of
    // trusting the cached flag.
    center.addObserver(QString::fromLatin1(CloudAuthManager::authDidChangeNotification), this,
                       [this](const Notification&) { readCloudSession(); });
    center.addObserver(QString::fromLatin1(ChatGPTService::accountDidChangeNotification), this,
                       [this](const Notification&) {
                           // The service's present state replaces the cached one, and an older
                           // load error no longer describes it. The state must be set before
                           // applyChatGPTChange, which draws from it.
                           chatGPTState_ = chatGPT().accountState();
                           chatGPTLoadError_.reset();
                           applyChatGPTChange();
                           if (chatGPTState_.isConnected() && onModelsStale)
                               onModelsStale(AIProviderID::chatgpt);
                       });
    center.addObserver(QString::fromLatin1(ChatGPTService::loginDidCompleteNotification), this,
                       [this](const Notification&) { Q_EMIT chatGPTLoginCompleted(); });
}

// showDetail comes first because it may have to build the page that holds the note. The text is
// written with setNote, so it stays until the next change of the switch or another message
// replaces it.
void ProvidersSettingsView::showChatGPTConnected() {
    showDetail(AIProviderID::chatgpt);
    setNote(enabledNotes_.value(int(AIProviderID::chatgpt)), QStringLiteral("ChatGPT connected"), SystemColor::green);
}

ChatGPTSetupSheetController* ProvidersSettingsView::chatGPTSetupSheet() const {
    return chatGPTSetupSheet_;
}

// Every use of the service goes through here, so an override reaches all of them. The shared
// instance is fetched at the call, not kept.
ChatGPTService& ProvidersSettingsView::chatGPT() const {
    return chatGPTOverride_ ? *chatGPTOverride_ : ChatGPTService::shared();
}

ProvidersSettingsView::~ProvidersSettingsView() {
    // The fields outlive this object's members while the widget tree is torn down; the focus they lose
    // then must not reach a save that uses the timers and keys already gone.
    for (QLineEdit* field : std::as_const(keyFields_))
        field->disconnect(this);
    if (ollamaField_)
        ollamaField_->disconnect(this);
}

// Builds the first page: the default pop-up and one row per provider. It registers a row and a
// pill for every provider in allCases(), which refreshList and statusText rely on.
QWidget* ProvidersSettingsView::buildList() {
    defaultPopup_ = new QComboBox;
    defaultPopup_->setObjectName(QStringLiteral("DefaultProviderPopup"));
    // activated is sent for a choice by the user, not for changes made in code, so refreshList can
    // refill the pop-up without writing the default again.
    connect(defaultPopup_, &QComboBox::activated, this, [this](int index) {
        // Only a provider that can answer becomes the default; any other choice puts the pop-up back.
        const std::optional<AIProviderID> chosen = AIProviders::fromRawValue(defaultPopup_->itemData(index).toString());
        if (chosen && canBeChosen(*chosen))
            UserDefaults::standard().setValue(QString::fromLatin1(AIProviders::activeProviderKey),
                                              AIProviders::rawValue(*chosen));
        // Runs for accepted and refused choices alike. It selects the stored active provider, so a
        // refused choice jumps back to the old one.
        refreshList();
    });
    defaultPopup_->setAccessibleName(QStringLiteral("Default provider"));
    defaultPopup_->setFixedWidth(200);
    auto* popupRow = new SettingsRow(QStringLiteral("Use for actions"),
                                     QStringLiteral("Used when an action has no provider set"), nullptr, defaultPopup_);

    QList<QWidget*> rows;
    for (AIProviderID provider : AIProviders::allCases()) {
        auto* pill = new ProviderStatusPill;
        auto* icon = new SettingsIconBadge(AIProviders::symbolName(provider), 28, 7, 13, 15, SymbolWeight::medium,
                                           SystemColor::controlAccent);
        icon->setTint(SystemColor::controlAccent, 0.12);
        auto* row = new SettingsNavigationRow(icon, AIProviders::displayName(provider), AIProviders::subtitle(provider),
                                              {pill}, QStringLiteral("chevron.right"));
        row->setObjectName(QStringLiteral("ProviderRow_") + AIProviders::rawValue(provider));
        connect(row, &QAbstractButton::clicked, this, [this, provider] { showDetail(provider); });
        // The key is the enum's integer value, the same in every map of this class.
        rows_.insert(int(provider), row);
        statusPills_.insert(int(provider), pill);
        rows.append(row);
    }
    auto* pane = new SettingsPane;
    pane->addArrangedView(new SettingsGroup(QStringLiteral("Default provider"),
                                            SettingsGroupBody::card(column({popupRow}, 0), 4, 0, 4, 0)));
    pane->addArrangedView(
        new SettingsGroup(QStringLiteral("Providers"), SettingsGroupBody::card(column(rows), 4, 4, 4, 4)));
    return pane;
}

// The word in the list row's pill; empty while the status is not known.
QString ProvidersSettingsView::statusText(AIProviderID provider) const {
    return statusPills_.value(int(provider))->text();
}

// The card on top of a detail page: badge, name, subtitle and a second status pill. It registers
// that pill in headerPills_ but leaves it empty; showDetail calls refreshList after building to
// fill it.
QWidget* ProvidersSettingsView::buildHeaderCard(AIProviderID provider) {
    auto* badge = new SettingsIconBadge(AIProviders::symbolName(provider), 36, 9, 16, 18, SymbolWeight::medium,
                                        SystemColor::controlAccent);
    badge->setTint(SystemColor::controlAccent, 0.12);
    auto* title = new SystemLabel(AIProviders::displayName(provider), 14, QFont::DemiBold);
    title->setObjectName(QStringLiteral("ProviderHeaderTitle"));
    auto* subtitle = new SystemLabel(AIProviders::subtitle(provider), 12, QFont::Normal, SystemColor::secondaryLabel);
    subtitle->setObjectName(QStringLiteral("ProviderHeaderSubtitle"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(title);
    // The link button appears only for a provider that has a page for getting keys.
    if (const auto page = AIProviders::keyPageURL(provider)) {
        auto* getKey = new QPushButton(QStringLiteral("Get Key ↗"));
        getKey->setObjectName(QStringLiteral("ProviderGetKey"));
        getKey->setFlat(true);
        getKey->setCursor(Qt::PointingHandCursor);
        // The URL is copied into the handler because page is gone once this block ends.
        connect(getKey, &QPushButton::clicked, this, [url = *page] { Workspace::openUrl(url); });
        titleRow->addWidget(getKey, 0, Qt::AlignBaseline);
    }
    titleRow->addStretch(1);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addLayout(titleRow);
    text->addWidget(subtitle);
    auto* pill = new ProviderStatusPill;
    headerPills_.insert(int(provider), pill);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    layout->addLayout(text, 1);
    layout->addWidget(pill, 0, Qt::AlignVCenter);
    auto* card = new SettingsCardBox;
    card->setObjectName(QStringLiteral("ProviderHeaderCard"));
    auto* inset = new QVBoxLayout(card);
    inset->setContentsMargins(14, 12, 14, 12);
    inset->addWidget(row);
    return card;
}

// Sets how faded a provider's set-up group looks. It changes the opacity alone; the controls stay
// usable, so a disabled provider can still be set up.
void ProvidersSettingsView::updateSectionDimming(AIProviderID provider) {
    QWidget* section = sectionGroups_.value(int(provider));
    // Null until the detail page is built. refreshList calls this for every provider, so that is a
    // normal case.
    if (!section)
        return;
    // A disabled provider's set-up is shown faded; the signed-out cloud keeps "Go to account" clear.
    const bool signedOutCloud = provider == AIProviderID::glintframe && !cloudSignedIn_.value_or(false);
    // A disabled OpenAI gives 0.55. A disabled cloud gives 1.0 while signed out or while the
    // session is still unknown, and 0.55 once signed in.
    const bool dim = !AIProviders::isEnabled(provider) && !signedOutCloud;
    // The effect is made once and reused; the widget owns it, and setting a new one would delete
    // the old.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(section->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(section);
        section->setGraphicsEffect(effect);
    }
    effect->setOpacity(dim ? 0.55 : 1.0);
}

// Redraws everything that depends on provider state: list pills, header pills, accessible
// descriptions, fading and the default pop-up. Call it after any change to enabled flags, keys,
// accounts or the default; nothing here is updated piece by piece.
void ProvidersSettingsView::refreshList() {
    const AIProviderID active = AIProviders::activeProvider();
    // Clearing also drops the selection, which the last line of this method restores.
    defaultPopup_->clear();
    for (AIProviderID provider : AIProviders::allCases()) {
        const bool enabled = AIProviders::isEnabled(provider);
        // Until the keyring has answered the pill stays empty rather than guess.
        const std::optional<bool> ready = configured(provider);
        const auto status = ProviderSettingsStatuses::status(enabled, ready.value_or(false), provider == active,
                                                             AIProviders::canAnswer(provider));
        // The list pill always exists, the header pill only once its page is built, hence the null
        // check.
        for (ProviderStatusPill* pill : {statusPills_.value(int(provider)), headerPills_.value(int(provider))}) {
            if (!pill)
                continue;
            // A disabled provider's status does not wait for the keyring, so it is shown at once;
            // an enabled one needs a known answer.
            if (ready || !enabled)
                pill->setStatus(status);
            else
                pill->clear();
        }
        // Read back from the pill after it was updated, so a screen reader gets the same word, or
        // nothing while the pill is empty.
        rows_.value(int(provider))->setAccessibleDescription(statusPills_.value(int(provider))->text());
        updateSectionDimming(provider);
        // The active provider is listed even when it could not be chosen now, for example after
        // its key was removed. Without its entry findData below would return -1 and the pop-up
        // would show no selection.
        if (provider == active || canBeChosen(provider))
            defaultPopup_->addItem(AIProviders::displayName(provider), AIProviders::rawValue(provider));
    }
    defaultPopup_->setCurrentIndex(defaultPopup_->findData(AIProviders::rawValue(active)));
}

// The rule for becoming the default: enabled, able to answer and configured. While the cached
// state is unknown it falls back to AIProviders::isConfigured, so the answer is always a plain yes
// or no.
bool ProvidersSettingsView::canBeChosen(AIProviderID provider) const {
    return AIProviders::isEnabled(provider) && AIProviders::canAnswer(provider) &&
           configured(provider).value_or(AIProviders::isConfigured(provider));
}

// Tells whether a provider is set up, with nullopt for "not known yet". refreshList shows nullopt
// as an empty pill, while canBeChosen and the enable switch replace it with a direct question to
// AIProviders.
std::optional<bool> ProvidersSettingsView::configured(AIProviderID provider) const {
    switch (provider) {
    case AIProviderID::glintframe:
        return cloudSignedIn_;
    case AIProviderID::chatgpt:
    case AIProviderID::ollama:
        return AIProviders::isConfigured(provider); // no keyring involved
    default:
        if (!keysLoaded_)
            return std::nullopt;
        // The stored key decides, not the text in the field, so typing changes no status until the
        // key is saved.
        return normalizeAPIKey(savedKeys_.value(int(provider))).isUsable();
    }
}

// The title for the surrounding navigation while a provider page is open; nullopt means the list
// is showing.
std::optional<QString> ProvidersSettingsView::detailNavigationTitle() const {
    if (!shown_)
        return std::nullopt;
    return AIProviders::displayName(*shown_);
}

void ProvidersSettingsView::returnToList() {
    if (!shown_)
        return;
    // Reset before the callback at the end, so an owner that asks for detailNavigationTitle there
    // already gets nullopt. The detail page is kept and reused on the next visit.
    shown_.reset();
    refreshList();
    pages_->setCurrentWidget(listPage_);
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

// Opens a provider's page, building it on the first visit, and brings its controls up to date. It
// is also called for the page already showing, when the ChatGPT account changes, so it must stay
// harmless to repeat.
void ProvidersSettingsView::showDetail(AIProviderID provider) {
    QWidget* page = detailPages_.value(int(provider));
    if (!page) {
        page = buildDetail(provider);
        // Stored before refreshList and before anything looks the page up, so each page is built
        // once.
        detailPages_.insert(int(provider), page);
        pages_->addWidget(page);
        refreshList(); // the new header's pill shows the state the list row shows
    }
    shown_ = provider;
    // The enabled flag may have changed since the last visit. Setting it in code does not send
    // clicked, so setEnabledFromSwitch does not run.
    enabledSwitches_.value(int(provider))->setChecked(AIProviders::isEnabled(provider));
    updateAccountRows();
    // A fresh look at the page: the last test's result belongs to the last visit.
    showConnectionStatus(provider);
    pages_->setCurrentWidget(page);
    if (provider == AIProviderID::chatgpt && !chatGPTRefreshStarted_) {
        // Set before the refresh starts. The refresh ends in applyChatGPTChange, which calls this
        // method again while the page is open; without the flag each refresh would start another.
        chatGPTRefreshStarted_ = true;
        refreshChatGPTAccount();
    }
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

// Makes the whole page: header, a set-up group that depends on the provider, then the Enabled
// switch. Every control that is needed later is registered under the provider here; showDetail
// relies on those entries and must not look them up earlier.
QWidget* ProvidersSettingsView::buildDetail(AIProviderID provider) {
    auto* pane = new SettingsPane;
    pane->addArrangedView(buildHeaderCard(provider));

    // The Connection row ends every set-up group: the result line, the spinner while a test runs, then
    // the button at a fixed place (the line and the spinner grow to the left and never move the button).
    auto* test = new QPushButton(QStringLiteral("Test Connection"));
    test->setObjectName(QStringLiteral("ProviderTestButton"));
    test->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Inside a dialog an auto-default button reacts to Enter, so pressing Enter in the key field
    // could start a test.
    test->setAutoDefault(false);
    auto* status = elidingLine(pane, 280);
    status->setObjectName(QStringLiteral("ProviderTestStatus"));
    // One handler serves the test buttons of all pages; it takes the provider from shown_.
    connect(test, &QPushButton::clicked, this, &ProvidersSettingsView::startConnectionTest);
    auto* spinner = new ProgressSpinner(16);
    spinner->setObjectName(QStringLiteral("ProviderTestSpinner"));
    testButtons_.insert(int(provider), test);
    testStatuses_.insert(int(provider), status);
    testSpinners_.insert(int(provider), spinner);
    auto* testControls = new QWidget;
    auto* testLayout = new QHBoxLayout(testControls);
    testLayout->setContentsMargins(0, 0, 0, 0);
    testLayout->setSpacing(8);
    testLayout->addWidget(status);
    testLayout->addWidget(spinner);
    testLayout->addWidget(test);
    auto* connectionRow = new SettingsRow(QStringLiteral("Connection"), std::nullopt, nullptr, testControls);
    connectionGroups_.insert(int(provider), connectionRow);

    QWidget* section = nullptr;
    if (const auto account = keyAccount(provider)) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("ProviderKeyField"));
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(QStringLiteral("API key"));
        field->setAccessibleName(QStringLiteral("API key"));
        // Two orders are possible: if the keys are already loaded the field is filled here,
        // otherwise loadKeys fills it when the key arrives.
        if (keysLoaded_)
            field->setText(savedKeys_.value(int(provider)));
        auto* eye = new QPushButton;
        eye->setObjectName(QStringLiteral("ProviderKeyEye"));
        eye->setCheckable(true);
        eye->setFlat(true);
        eye->setToolTip(QStringLiteral("Show / Hide API Key"));
        eye->setAccessibleName(QStringLiteral("Toggle Key Visibility"));
        eye->setIcon(IconSet::icon(QStringLiteral("eye"), Appearance::color(SystemColor::secondaryLabel, false), 14));
        // Showing the key changes only the echo mode and the icon; the text and its save state are
        // untouched.
        connect(eye, &QPushButton::toggled, this, [field, eye](bool shown) {
            field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            eye->setIcon(IconSet::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                       Appearance::color(SystemColor::secondaryLabel, Appearance::isDark(eye)), 14));
        });
        auto* editor = new QWidget;
        editor->setFixedWidth(260);
        auto* editorLayout = new QHBoxLayout(editor);
        editorLayout->setContentsMargins(0, 0, 0, 0);
        editorLayout->setSpacing(6);
        editorLayout->addWidget(field, 1);
        editorLayout->addWidget(eye);
        auto* note = noteLabel(pane);
        note->setObjectName(QStringLiteral("ProviderKeyNote"));
        note->setContentsMargins(14, 0, 14, 6);
        // Comes after the margins are set, because the reserved height includes them.
        reserveOneLine(note);
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(saveDelayMs);
        connect(timer, &QTimer::timeout, this, [this, provider] { saveKey(provider); });
        // Each keystroke restarts the timer, so a save happens after a pause of saveDelayMs and
        // not for every letter. textEdited is not sent by setText, so filling the field from the
        // keyring saves nothing.
        connect(field, &QLineEdit::textEdited, timer, qOverload<>(&QTimer::start));
        // Enter or loss of focus saves at once; saveKey stops the timer, so the same edit is not
        // saved a second time by it.
        connect(field, &QLineEdit::editingFinished, this, [this, provider] { saveKey(provider); });
        keyFields_.insert(int(provider), field);
        eyeButtons_.insert(int(provider), eye);
        keyNotes_.insert(int(provider), note);
        saveTimers_.insert(int(provider), timer);
        section = new SettingsGroup(
            QStringLiteral("Credentials"),
            SettingsGroupBody::card(
                column({new SettingsRow(QStringLiteral("API key"), std::nullopt, nullptr, editor), note, connectionRow},
                       0),
                4, 0, 4, 0));
    } else if (provider == AIProviderID::ollama) {
        ollamaField_ = new QLineEdit;
        ollamaField_->setObjectName(QStringLiteral("OllamaServerField"));
        ollamaField_->setFixedWidth(260);
        ollamaField_->setPlaceholderText(QString::fromLatin1(ModelService::defaultOllamaBaseURL));
        // With no stored address the field stays empty and the placeholder shows the default
        // server.
        ollamaField_->setText(UserDefaults::standard()
                                  .stringValue(QString::fromLatin1(ModelService::ollamaBaseURLKey))
                                  .value_or(QString()));
        ollamaNote_ = noteLabel(pane);
        ollamaNote_->setContentsMargins(14, 0, 14, 6);
        reserveOneLine(ollamaNote_);
        ollamaTimer_ = new QTimer(this);
        ollamaTimer_->setSingleShot(true);
        ollamaTimer_->setInterval(saveDelayMs);
        connect(ollamaTimer_, &QTimer::timeout, this, &ProvidersSettingsView::saveOllamaAddress);
        // The same pattern as for keys: a pause in typing saves, and so does the end of editing.
        connect(ollamaField_, &QLineEdit::textEdited, ollamaTimer_, qOverload<>(&QTimer::start));
        connect(ollamaField_, &QLineEdit::editingFinished, this, &ProvidersSettingsView::saveOllamaAddress);
        section = new SettingsGroup(
            QStringLiteral("Server"),
            SettingsGroupBody::card(
                column({new SettingsRow(QStringLiteral("Server URL"), std::nullopt, nullptr, ollamaField_), ollamaNote_,
                        connectionRow},
                       0),
                4, 0, 4, 0),
            QStringLiteral("Server URL of the Ollama server on this computer or your network."));
    } else if (provider == AIProviderID::chatgpt) {
        // The account groups take the Connection row as an argument so that they can place it
        // last, as the other groups do.
        section = buildChatGPTAccount(connectionRow);
    } else {
        section = buildCloudAccount(connectionRow);
    }
    sectionGroups_.insert(int(provider), section);
    pane->addArrangedView(section);

    auto* enabled = new QCheckBox;
    enabled->setObjectName(QStringLiteral("ProviderEnabledSwitch"));
    enabled->setAccessibleName(QStringLiteral("Enable ") + AIProviders::displayName(provider));
    enabled->setChecked(AIProviders::isEnabled(provider));
    auto* enabledNote = noteLabel(pane);
    enabledNote->setContentsMargins(14, 0, 14, 6);
    enabledSwitches_.insert(int(provider), enabled);
    enabledNotes_.insert(int(provider), enabledNote);
    // clicked, not toggled: it reports the user's action alone. setEnabledFromSwitch puts the
    // switch back with setChecked when it refuses, and toggled would call it again for that.
    connect(enabled, &QCheckBox::clicked, this, [this, provider](bool on) { setEnabledFromSwitch(provider, on); });
    pane->addArrangedView(new SettingsGroup(
        QStringLiteral("Availability"),
        SettingsGroupBody::card(
            column({new SettingsRow(QStringLiteral("Enabled"),
                                    QStringLiteral("Let AI actions and chat use this provider"), nullptr, enabled),
                    enabledNote},
                   0),
            4, 0, 4, 0)));
    // The group must already be in sectionGroups_, or this would find nothing to fade.
    updateSectionDimming(provider);
    return pane;
}

namespace {
// The "Account" group of the cloud and ChatGPT: the account line with its button, then one more row
// (the cloud's usage, ChatGPT's plan) shown only while an account is linked, then the Connection row.
QWidget* accountGroup(QLabel* account, QPushButton* button, QWidget* secondRow, QWidget* connectionRow) {
    // The label and its button share the right side of one row. This helper only arranges;
    // updateAccountRows decides what is visible.
    auto* controls = new QWidget;
    auto* layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(account);
    layout->addWidget(button);
    button->setAutoDefault(false);
    auto* rows = column(
        {new SettingsRow(QStringLiteral("Account"), std::nullopt, nullptr, controls), secondRow, connectionRow}, 0);
    return new SettingsGroup(QStringLiteral("Account"), SettingsGroupBody::card(rows, 4, 0, 4, 0));
}
} // namespace

// Builds the cloud's account group and sets the member pointers. A non-null cloudAccountLabel_ is
// the sign for updateAccountRows that these controls exist.
QWidget* ProvidersSettingsView::buildCloudAccount(QWidget* connectionRow) {
    cloudAccountLabel_ = elidingLine(this, 260);
    cloudAccountLabel_->setObjectName(QStringLiteral("CloudAccountLabel"));
    cloudUsageLabel_ = accountText(this);
    cloudUsageLabel_->setObjectName(QStringLiteral("CloudUsageLabel"));
    goToAccountButton_ = new QPushButton(QStringLiteral("Go to account"));
    // The click is passed on as a signal of this view; signing in is left to whoever receives it.
    connect(goToAccountButton_, &QPushButton::clicked, this, &ProvidersSettingsView::accountRequested);
    cloudUsageRow_ = new SettingsRow(QStringLiteral("Usage"), std::nullopt, nullptr, cloudUsageLabel_);
    return accountGroup(cloudAccountLabel_, goToAccountButton_, cloudUsageRow_, connectionRow);
}

// Builds the ChatGPT account group. Like the cloud's, its label pointer tells updateAccountRows
// that the page is there; the texts are filled by that method, not here.
QWidget* ProvidersSettingsView::buildChatGPTAccount(QWidget* connectionRow) {
    // A long error (the account could not be read) ends in an ellipsis beside the button; the row's
    // title keeps its room.
    chatGPTAccountLabel_ = elidingLine(this, 260);
    chatGPTAccountLabel_->setObjectName(QStringLiteral("ChatGPTAccountLabel"));
    chatGPTPlanLabel_ = accountText(this);
    chatGPTPlanLabel_->setObjectName(QStringLiteral("ChatGPTPlanLabel"));
    chatGPTConnectButton_ = new QPushButton(QStringLiteral("Connect ChatGPT"));
    chatGPTConnectButton_->setObjectName(QStringLiteral("ConnectChatGPTButton"));
    connect(chatGPTConnectButton_, &QPushButton::clicked, this, &ProvidersSettingsView::chatGPTConnectTapped);
    chatGPTPlanRow_ = new SettingsRow(QStringLiteral("Plan"), std::nullopt, nullptr, chatGPTPlanLabel_);
    return accountGroup(chatGPTAccountLabel_, chatGPTConnectButton_, chatGPTPlanRow_, connectionRow);
}

// Draws both account groups from the cached state. Each half is skipped until its page has been
// built, so it may be called at any time, also from a background refresh while the list is
// showing.
void ProvidersSettingsView::updateAccountRows() {
    if (cloudAccountLabel_) {
        // An unknown session counts as signed out here, so "Go to account" shows until the keyring
        // has answered.
        const bool signedIn = cloudSignedIn_.value_or(false);
        const auto email = CloudAuthManager::storedString(QString::fromLatin1(CloudAuthManager::emailKey));
        // Uses the stored address of the account, or "Signed in" when it is missing or empty.
        setNote(cloudAccountLabel_, email && !email->isEmpty() ? *email : QStringLiteral("Signed in"),
                SystemColor::secondaryLabel);
        // Must follow setNote, which makes the label visible for any non-empty text, also when
        // signed out.
        cloudAccountLabel_->setVisible(signedIn);
        goToAccountButton_->setVisible(!signedIn);
        cloudUsageRow_->setVisible(signedIn);
        // Signed out, the whole Connection row goes, not just its button: there is no account to
        // test.
        connectionGroups_.value(int(AIProviderID::glintframe))->setVisible(signedIn);
        testButtons_.value(int(AIProviderID::glintframe))->setEnabled(signedIn);
    }
    if (chatGPTAccountLabel_) {
        const bool connected = chatGPTState_.isConnected();
        QString account;
        SystemColor color = SystemColor::secondaryLabel;
        switch (chatGPTState_.kind) {
        case ChatGPTAccountState::Kind::connected:
            account = chatGPTState_.email.value_or(QStringLiteral("Connected"));
            break;
        case ChatGPTAccountState::Kind::apiKey:
            account = QStringLiteral("Codex is using an API key");
            break;
        case ChatGPTAccountState::Kind::signedOut:
            // A failed refresh shows its message in red in place of "Not connected", but only in
            // the signed-out state; a connected account hides the error.
            account = chatGPTLoadError_.value_or(QStringLiteral("Not connected"));
            color = chatGPTLoadError_ ? SystemColor::red : SystemColor::secondaryLabel;
            break;
        }
        setNote(chatGPTAccountLabel_, account, color);
        // Falls back to the plain product name when the plan has no display name.
        chatGPTPlanLabel_->setText(ChatGPTAccount::planDisplayName(chatGPTState_).value_or(QStringLiteral("ChatGPT")));
        chatGPTPlanRow_->setVisible(connected);
        chatGPTConnectButton_->setText(connected ? QStringLiteral("Manage…") : QStringLiteral("Connect ChatGPT"));
        testButtons_.value(int(AIProviderID::chatgpt))->setEnabled(connected);
    }
}

// Puts the resting text into the Connection row, replacing an earlier test result. The two account
// providers have a known state to show; for the others the line is cleared, since only a test can
// tell.
void ProvidersSettingsView::showConnectionStatus(AIProviderID provider) {
    QLabel* status = testStatuses_.value(int(provider));
    switch (provider) {
    case AIProviderID::glintframe:
        if (cloudSignedIn_.value_or(false))
            setNote(status, QStringLiteral("✓ Signed in"), SystemColor::green);
        else
            setNote(status, QStringLiteral("Sign in required"), SystemColor::secondaryLabel);
        break;
    case AIProviderID::chatgpt:
        // The connected state is checked before the load error, so an account that is still linked
        // is not reported as failed.
        if (chatGPTState_.isConnected())
            setNote(status, QStringLiteral("✓ Connected"), SystemColor::green);
        else if (chatGPTLoadError_)
            setNote(status, *chatGPTLoadError_, SystemColor::red);
        else
            setNote(status, QStringLiteral("Sign in required"), SystemColor::secondaryLabel);
        break;
    default:
        setNote(status, QString(), SystemColor::secondaryLabel);
        break;
    }
}

// Call this after changing chatGPTState_ or chatGPTLoadError_. An open ChatGPT page is refreshed
// through showDetail, which also resets its switch and status line; otherwise the account rows are
// enough.
void ProvidersSettingsView::applyChatGPTChange() {
    refreshList();
    if (shown_ == AIProviderID::chatgpt)
        showDetail(AIProviderID::chatgpt);
    else
        updateAccountRows();
}

// Asks the service for the account's current state and redraws. A failure is kept as text in
// chatGPTLoadError_ instead of leaving the coroutine.
QCoro::Task<> ProvidersSettingsView::refreshChatGPTAccount() {
    QPointer<ProvidersSettingsView> self(this);
    // Guarded separately from the view, since the service may be an override with its own
    // lifetime.
    QPointer<ChatGPTService> service(&chatGPT());
    std::optional<ChatGPTAccountState> state;
    std::optional<QString> error;
    try {
        auto refresh = service->refreshAccount();
        state = co_await std::move(refresh);
    } catch (const std::exception& failure) {
        const auto* userFacing = dynamic_cast<const UserFacingError*>(&failure);
        // A UserFacingError carries text meant for the pane; any other exception is shown by its
        // what().
        error = userFacing ? userFacing->message() : QString::fromUtf8(failure.what());
    }
    // Nothing of the view or the service may be touched after the wait before this check.
    if (!self || !service)
        co_return;
    // After a failure state is empty, and the service's last known account is used, so an error
    // does not by itself sign the user out in the pane.
    self->chatGPTState_ = state.value_or(service->accountState());
    // Also clears an older error, because error is empty after a success.
    self->chatGPTLoadError_ = error;
    self->applyChatGPTChange();
    if (self->chatGPTState_.isConnected() && self->onModelsStale)
        self->onModelsStale(AIProviderID::chatgpt);
    Q_EMIT self->chatGPTAccountRefreshed();
}

// Opens the set-up sheet, or brings the open one up to date: there is at most one, held in
// chatGPTSetupSheet_.
void ProvidersSettingsView::chatGPTConnectTapped() {
    if (!window())
        return;
    if (chatGPTSetupSheet_) {
        chatGPTSetupSheet_->render();
        chatGPTSetupSheet_->refreshSnapshot();
        return;
    }
    auto* sheet = new ChatGPTSetupSheetController(&chatGPT(), this);
    QPointer<ProvidersSettingsView> self(this);
    // The sheet can report changes while it is open, so the pane behind it follows. The callbacks
    // hold weak pointers because neither side may assume that the other still exists.
    sheet->onStateChange = [self] {
        if (!self)
            return;
        self->chatGPTState_ = self->chatGPT().accountState();
        self->chatGPTLoadError_.reset();
        self->applyChatGPTChange();
        if (self->chatGPTState_.isConnected() && self->onModelsStale)
            self->onModelsStale(AIProviderID::chatgpt);
    };
    QPointer<ChatGPTSetupSheetController> weakSheet(sheet);
    sheet->onClose = [self, weakSheet] {
        // Only the sheet still registered here may clear the pointer; a late close from an older
        // sheet leaves a newer one alone.
        if (self && weakSheet && self->chatGPTSetupSheet_ == weakSheet) {
            self->chatGPTSetupSheet_ = nullptr;
            // deleteLater waits for the event loop, so the sheet is not destroyed in the middle of
            // its own callback.
            weakSheet->deleteLater();
        }
    };
    // Stored before present(), so that a close during presenting already finds this sheet
    // registered.
    chatGPTSetupSheet_ = sheet;
    sheet->present(window());
}

// Handles a click on the Enabled switch. The switch has already flipped, so every refusal has to
// set it back and return before anything is stored. Enabling needs a configured provider;
// disabling may need a confirmation and a new default.
void ProvidersSettingsView::setEnabledFromSwitch(AIProviderID provider, bool enabled) {
    QCheckBox* toggle = enabledSwitches_.value(int(provider));
    QLabel* note = enabledNotes_.value(int(provider));
    const QString name = AIProviders::displayName(provider);
    // Removes the message of the previous attempt, and its timer, before a new outcome is known.
    setNote(note, QString(), SystemColor::secondaryLabel);
    const auto isReady = [this](AIProviderID id) { return configured(id).value_or(AIProviders::isConfigured(id)); };
    if (enabled) {
        if (!isReady(provider)) {
            toggle->setChecked(false);
            // Moves the user to what is missing: the key field, server field or account button.
            focusSetupControl(provider);
            showFeedback(note,
                         provider == AIProviderID::glintframe
                             ? QStringLiteral("Login to Glintframe Cloud to enable this provider")
                             : QStringLiteral("Configure %1 before enabling it").arg(name),
                         SystemColor::red);
            return;
        }
    } else {
        // Asks only if actions depend on the provider. One action reads "1 AI action uses this
        // provider", three read "3 AI actions use this provider".
        if (const int users = actionsUsing(provider); users > 0) {
            const QString text =
                QStringLiteral("%1 %2 this provider and will not run until you choose another enabled provider.")
                    .arg(users)
                    .arg(users == 1 ? QStringLiteral("AI action uses") : QStringLiteral("AI actions use"));
            if (!SettingsConfirmation::ask(this, QStringLiteral("Disable %1?").arg(name), text,
                                           QStringLiteral("Disable"))) {
                toggle->setChecked(true);
                return;
            }
        }
        if (provider == AIProviders::activeProvider()) {
            // The default moves to the first other provider that can answer; without one it stays.
            std::optional<AIProviderID> successor;
            for (AIProviderID other : AIProviders::allCases()) {
                // The provider itself is still enabled at this point and could pass canBeChosen,
                // so it has to be excluded by name. The order of allCases() decides among several
                // candidates.
                if (other != provider && canBeChosen(other)) {
                    successor = other;
                    break;
                }
            }
            if (!successor) {
                toggle->setChecked(true);
                showFeedback(note, QStringLiteral("Enable another provider before disabling the default"),
                             SystemColor::red);
                return;
            }
            // The default moves before the provider is disabled below, so the active provider is
            // not left pointing at one that has just been switched off.
            UserDefaults::standard().setValue(QString::fromLatin1(AIProviders::activeProviderKey),
                                              AIProviders::rawValue(*successor));
        }
    }
    // The single place that stores the flag, reached after all refusals. refreshList must follow
    // it to show the new state.
    AIProviders::setEnabled(provider, enabled);
    refreshList();
    showFeedback(note, name + (enabled ? QStringLiteral(" enabled") : QStringLiteral(" disabled")), SystemColor::green);
}

// Picks the control where set-up begins. It may be null if the page was not built, or hidden, such
// as "Go to account" while signed in; then the focus stays where it is.
void ProvidersSettingsView::focusSetupControl(AIProviderID provider) {
    QWidget* control = nullptr;
    if (provider == AIProviderID::glintframe)
        control = goToAccountButton_;
    else if (provider == AIProviderID::chatgpt)
        control = chatGPTConnectButton_;
    else if (provider == AIProviderID::ollama)
        control = ollamaField_;
    else
        control = keyFields_.value(int(provider));
    if (control && control->isVisible())
        control->setFocus(Qt::OtherFocusReason);
}

// Delays the keyring reads until the pane is first seen. Show events come again each time it is
// reopened, so the flag lets the load start once.
void ProvidersSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!keysLoadStarted_) {
        keysLoadStarted_ = true;
        loadKeys();
    }
}

// Reads whether a cloud session is stored, at the first load and after each sign-in change. Until
// it finishes for the first time cloudSignedIn_ stays empty, which leaves an enabled cloud's pill
// blank.
QCoro::Task<> ProvidersSettingsView::readCloudSession() {
    QPointer<ProvidersSettingsView> self(this);
    auto read = SecretStore::shared().readAsync(QString::fromLatin1(KeychainAccount::cloudSession));
    const std::optional<QString> token = co_await std::move(read);
    if (!self)
        co_return;
    // Always leaves a definite yes or no: a missing token and one made of blanks both count as
    // signed out.
    self->cloudSignedIn_ = token && !token->trimmed().isEmpty();
    self->refreshList();
    self->updateAccountRows();
    if (self->shown_ == AIProviderID::glintframe)
        self->showConnectionStatus(AIProviderID::glintframe);
}

// Reads the cloud session, then the provider keys one after another. The view may be destroyed
// during any of these waits, so each one is followed by its own check before members are used.
QCoro::Task<> ProvidersSettingsView::loadKeys() {
    QPointer<ProvidersSettingsView> self(this);
    {
        auto cloud = readCloudSession();
        co_await std::move(cloud);
        if (!self)
            co_return;
    }
    for (AIProviderID provider : AIProviders::allCases()) {
        const auto account = keyAccount(provider);
        if (!account)
            continue;
        auto read = SecretStore::shared().readAsync(*account);
        const std::optional<QString> key = co_await std::move(read);
        if (!self)
            co_return;
        // A missing key is stored as empty text, so that saveKey can later compare the field with
        // it.
        savedKeys_.insert(int(provider), key.value_or(QString()));
        // What the user typed meanwhile wins over what the keyring answers late.
        if (QLineEdit* field = keyFields_.value(int(provider)); field && field->text().isEmpty())
            field->setText(key.value_or(QString()));
    }
    // Set after the last key, not after each one: until then configured() answers "unknown" for
    // all key providers, and saveKey does not compare with savedKeys_.
    keysLoaded_ = true;
    refreshList();
    // Sent after the pills and the pop-up show the loaded state.
    Q_EMIT keysDidLoad();
}

// Saves the text of the key field if it is usable and different from what is stored. Both the
// pause timer and the end of editing call it, so it must cope with having nothing to do.
void ProvidersSettingsView::saveKey(AIProviderID provider) {
    QLineEdit* field = keyFields_.value(int(provider));
    if (!field)
        return;
    // Cancels the pending save, which would otherwise repeat this one after the pause.
    saveTimers_.value(int(provider))->stop();
    // Saved as the chat, the key check and the model list send it; a key that cannot be sent is not saved.
    const NormalizedAPIKey normalized = normalizeAPIKey(field->text());
    // A blank field is let through: it is the way to remove a key, not a bad key. A refused text
    // stays in the field with its reason in red, and the stored key is unchanged.
    if (!normalized.isUsable() && !field->text().trimmed().isEmpty()) {
        setNote(keyNotes_.value(int(provider)), *normalized.problem, SystemColor::red);
        return;
    }
    const QString key = normalized.key;
    // The comparison counts only once the keys are loaded. Before that savedKeys_ may lack the
    // entry, and an empty field would look like no change.
    if (keysLoaded_ && key == savedKeys_.value(int(provider))) {
        // Back to the stored key: a refusal of what was typed before no longer applies.
        setNote(keyNotes_.value(int(provider)), QString(), SystemColor::secondaryLabel);
        return;
    }
    saveKeyNow(provider, key);
}

// Writes or removes the key in the keyring, then updates the pane. The provider must have a key
// account, since the lookup is used without a check; saveKey ensures it by requiring a key field.
QCoro::Task<> ProvidersSettingsView::saveKeyNow(AIProviderID provider, QString key) {
    QPointer<ProvidersSettingsView> self(this);
    const QString account = *keyAccount(provider);
    std::optional<SecretStoreFailure> failure;
    // An empty key deletes the entry instead of storing an empty secret.
    if (key.isEmpty()) {
        auto removal = SecretStore::shared().removeAsync(account);
        co_await std::move(removal);
    } else {
        auto save = SecretStore::shared().saveAsync(account, key);
        failure = co_await std::move(save);
    }
    if (!self)
        co_return;
    QLabel* note = keyNotes_.value(int(provider));
    if (failure) {
        // The key is not stored: say so, and ask nothing of the provider with it.
        setNote(note, QStringLiteral("Couldn't save the key: %1").arg(failure->message), SystemColor::red);
    } else {
        // Updated only after the store has reported no failure, so the status and the next
        // comparison keep describing what is really stored.
        savedKeys_.insert(int(provider), key);
        if (key.isEmpty())
            setNote(note, QString(), SystemColor::green);
        else
            showFeedback(note, QStringLiteral("Saved ✓"), SystemColor::green);
        // A removed key asks for no model list, as there is nothing to send.
        if (!key.isEmpty() && onModelsStale)
            onModelsStale(provider);
    }
    refreshList();
    // Sent after a failure as well: it tells that the save has ended, not that it worked.
    Q_EMIT keySaveFinished(provider);
}

// Checks and stores the server address from the field. As with keys, the timer and the end of
// editing both lead here.
void ProvidersSettingsView::saveOllamaAddress() {
    if (!ollamaField_)
        return;
    ollamaTimer_->stop();
    const auto address = ProviderConnectionProbes::ollamaServerAddress(ollamaField_->text());
    if (address.error) {
        // A refused address leaves the stored one in use; the note stays until the text is
        // corrected.
        setNote(ollamaNote_, *address.error, SystemColor::red);
        return;
    }
    setNote(ollamaNote_, QString(), SystemColor::secondaryLabel);
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(ModelService::ollamaBaseURLKey);
    // Taken before the write, so the comparison below can tell whether anything changed.
    const std::optional<QString> stored = defaults.stringValue(key);
    // Empty text removes the setting instead of storing the default address as if the user had
    // chosen it. The field then shows its placeholder again on the next launch.
    if (ProviderConnectionProbes::cleanedInput(ollamaField_->text()).isEmpty())
        defaults.remove(key);
    else
        defaults.setValue(key, address.value);
    if (defaults.stringValue(key) == stored)
        return; // the end of editing after the pause has nothing new to say
    refreshList();
    // Reached only for a real change, so leaving the field untouched does not show "Saved ✓" or
    // fetch the models again.
    showFeedback(ollamaNote_, QStringLiteral("Saved ✓"), SystemColor::green);
    if (onModelsStale)
        onModelsStale(AIProviderID::ollama);
}

// Starts a test for the page that is showing. It prepares the controls and hands over to runTest;
// finishTest undoes the preparation.
void ProvidersSettingsView::startConnectionTest() {
    if (!shown_)
        return;
    const AIProviderID provider = *shown_;
    QString input;
    if (QLineEdit* field = keyFields_.value(int(provider))) {
        // The test uses the text in the field, not the stored key, so a key can be tried before
        // the save delay has passed.
        const NormalizedAPIKey normalized = normalizeAPIKey(field->text());
        if (!normalized.isUsable() && !field->text().trimmed().isEmpty()) {
            // A key that cannot be sent is reported straight away, with no request and no spinner.
            setNote(testStatuses_.value(int(provider)), *normalized.problem, SystemColor::red);
            return;
        }
        input = normalized.key;
    } else if (provider == AIProviderID::ollama && ollamaField_)
        input = ollamaField_->text();
    ProgressSpinner* spinner = testSpinners_.value(int(provider));
    spinner->show();
    spinner->startAnimation();
    // Keeps a second click from starting a parallel test of the same provider; finishTest enables
    // the button again.
    testButtons_.value(int(provider))->setEnabled(false);
    setNote(testStatuses_.value(int(provider)), QStringLiteral("Testing..."), SystemColor::secondaryLabel);
    // Each test gets a new number. If OpenAI's test is 4 and Anthropic's then starts as 5, the
    // answer to 4 no longer matches testGeneration_ and its text is dropped.
    runTest(provider, ++testGeneration_, input);
}

// Runs the check that fits the provider and turns every outcome into one success or failure text
// for finishTest. The arguments are taken by value because they must outlast the caller, which
// does not wait.
QCoro::Task<> ProvidersSettingsView::runTest(AIProviderID provider, quint64 generation, QString input) {
    QPointer<ProvidersSettingsView> self(this);
    HttpClient* http = http_;
    QString success = QStringLiteral("✓ Connected");
    std::optional<QString> failure;
    try {
        switch (provider) {
        case AIProviderID::glintframe: {
            auto fetch = CloudAuthManager::shared().fetchQuota();
            // The cloud test is a quota request. Its numbers go to the Usage row, for example "40
            // of 100 requests remaining", while the status line keeps the plain "✓ Connected".
            const QuotaResponse quota = co_await std::move(fetch);
            if (self)
                self->finishCloudTest(
                    QStringLiteral("%1 of %2 requests remaining").arg(quota.remaining).arg(quota.limit));
            break;
        }
        case AIProviderID::chatgpt: {
            QPointer<ChatGPTService> service(&chatGPT());
            auto refresh = service->refreshAccount();
            const ChatGPTAccountState state = co_await std::move(refresh);
            // The fresh account state is shown even if the test is about to fail below, so the
            // account row and the test result agree.
            if (self) {
                self->chatGPTState_ = state;
                self->chatGPTLoadError_.reset();
                self->updateAccountRows();
            }
            // Thrown into the catch below, so a missing account is reported the same way as a
            // failed request.
            if (!state.isConnected())
                throw ChatGPTProviderError::notConnected();
            // The service may have been destroyed during the first wait; the second request needs
            // it.
            if (!service)
                throw ChatGPTCancelledError();
            auto list = service->listModels();
            const QList<AIModelInfo> models = co_await std::move(list);
            // With 12 models the line reads "✓ Connected · 12 models".
            success += QStringLiteral(" · %1 models").arg(models.size());
            break;
        }
        case AIProviderID::openrouter: {
            // An empty field gets past startConnectionTest and is caught here, before any request
            // is made.
            if (input.isEmpty())
                throw UserFacingError(QStringLiteral("API key required"));
            auto check = OpenRouterProvider::fetchKeyInfo(input, http);
            const OpenRouterKeyInfo info = co_await std::move(check);
            // The usage is optional in the answer; 1.5 appears as "$1.50 used", and without it the
            // line stays "✓ Connected".
            if (info.usage)
                success += QStringLiteral(" · $%1 used").arg(*info.usage, 0, 'f', 2);
            break;
        }
        case AIProviderID::openai:
        case AIProviderID::anthropic: {
            if (input.isEmpty())
                throw UserFacingError(QStringLiteral("API key required"));
            auto probe = provider == AIProviderID::openai ? ProviderConnectionProbes::testOpenAI(input, http)
                                                          : ProviderConnectionProbes::testAnthropic(input, http);
            co_await std::move(probe);
            break;
        }
        case AIProviderID::ollama: {
            auto probe = ProviderConnectionProbes::testOllama(input, http);
            co_await std::move(probe);
            success = QStringLiteral("✓ Connected · Ollama running");
            break;
        }
        }
    } catch (const std::exception& error) {
        const auto* userFacing = dynamic_cast<const UserFacingError*>(&error);
        failure = userFacing ? userFacing->message() : QString::fromUtf8(error.what());
    }
    // Covers every wait above, whether it ended normally or with an exception.
    if (!self)
        co_return;
    // An empty failure means success, so value_or picks the success text exactly when ok is true.
    self->finishTest(provider, generation, !failure, failure.value_or(success));
}

// The label is null until the cloud's page has been built.
void ProvidersSettingsView::finishCloudTest(const QString& usage) {
    if (cloudUsageLabel_)
        cloudUsageLabel_->setText(usage);
}

// Ends a test in the pane. The spinner and the button belong to the tested provider and are
// restored for a stale result too; otherwise its page would be left spinning with a dead button.
void ProvidersSettingsView::finishTest(AIProviderID provider, quint64 generation, bool ok, const QString& text) {
    ProgressSpinner* spinner = testSpinners_.value(int(provider));
    spinner->stopAnimation();
    spinner->hide();
    testButtons_.value(int(provider))->setEnabled(true);
    // A result belongs to the test that asked for it: a newer test, or another provider shown since,
    // makes it stale.
    if (generation == testGeneration_ && shown_ == provider)
        setNote(testStatuses_.value(int(provider)), text, ok ? SystemColor::green : SystemColor::red);
    // A working connection is a good moment to refresh the models, and that holds even if the text
    // above was dropped as stale.
    if (ok && onModelsStale)
        onModelsStale(provider);
    // Sent for success, failure and stale results alike, after the controls are back in place.
    Q_EMIT connectionTestFinished();
}
