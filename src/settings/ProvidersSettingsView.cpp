#include "settings/ProvidersSettingsView.h"

#include "ai/actions/ActionStore.h"
#include "ai/providers/OpenRouterProvider.h"
#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"
#include "ai/providers/models/ModelService.h"
#include "core/KeychainStore.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"
#include "platform/Workspace.h"
#include "settings/ProviderConnectionProbes.h"
#include "settings/SettingsConfirmation.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsNavigationRow.h"
#include "ui/SettingsPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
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

void setNote(QLabel* label, const QString& text, SystemColor color) {
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Appearance::color(color, Appearance::isDark(label)));
    label->setPalette(palette);
    label->setVisible(!text.isEmpty());
}

QLabel* noteLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setVisible(false);
    return label;
}

int actionsUsing(AIProviderID provider) {
    int count = 0;
    for (const AIAction& action : ActionStore::shared().actions())
        count += action.provider == AIProviders::rawValue(provider);
    return count;
}

QWidget* column(const QList<QWidget*>& views) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* view : views)
        layout->addWidget(view);
    return box;
}
} // namespace

ProvidersSettingsView::ProvidersSettingsView(HttpClient* http, QWidget* parent)
    : QWidget(parent), http_(http), pages_(new QStackedWidget(this)) {
    onModelsStale = [](AIProviderID provider) {
        // The result lands in the model cache; a failure leaves the cached list as it was.
        [](AIProviderID id) -> QCoro::Task<> {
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
    refreshList();
}

ProvidersSettingsView::~ProvidersSettingsView() {
    // The fields outlive this object's members while the widget tree is torn down; the focus they lose
    // then must not reach a save that uses the timers and keys already gone.
    for (QLineEdit* field : std::as_const(keyFields_))
        field->disconnect(this);
    if (ollamaField_)
        ollamaField_->disconnect(this);
}

QWidget* ProvidersSettingsView::buildList() {
    defaultPopup_ = new QComboBox;
    defaultPopup_->setObjectName(QStringLiteral("DefaultProviderPopup"));
    connect(defaultPopup_, &QComboBox::activated, this, [this](int index) {
        const QString raw = defaultPopup_->itemData(index).toString();
        UserDefaults::standard().setValue(QString::fromLatin1(AIProviders::activeProviderKey), raw);
        refreshList();
    });
    auto* popupRow = new QWidget;
    auto* popupLayout = new QHBoxLayout(popupRow);
    popupLayout->setContentsMargins(0, 0, 0, 0);
    auto* popupTitle = new QLabel(QStringLiteral("AI actions use"));
    popupLayout->addWidget(popupTitle);
    popupLayout->addStretch(1);
    popupLayout->addWidget(defaultPopup_);

    QList<QWidget*> rows;
    for (AIProviderID provider : AIProviders::allCases()) {
        auto* pill = new QLabel;
        pill->setObjectName(QStringLiteral("ProviderStatusPill"));
        auto* icon = new QLabel;
        icon->setPixmap(
            IconSet::icon(AIProviders::symbolName(provider), Appearance::color(SystemColor::label, false), 16)
                .pixmap(20, 20));
        auto* row = new SettingsNavigationRow(icon, AIProviders::displayName(provider), AIProviders::subtitle(provider),
                                              {pill}, QStringLiteral("chevron.right"));
        row->setObjectName(QStringLiteral("ProviderRow_") + AIProviders::rawValue(provider));
        connect(row, &QAbstractButton::clicked, this, [this, provider] { showDetail(provider); });
        rows_.insert(int(provider), row);
        statusPills_.insert(int(provider), pill);
        rows.append(row);
    }
    auto* pane = new SettingsPane;
    pane->addArrangedView(
        new SettingsGroup(QStringLiteral("Default"), SettingsGroupBody::card(popupRow, 10, 14, 10, 14)));
    pane->addArrangedView(
        new SettingsGroup(QStringLiteral("Providers"), SettingsGroupBody::card(column(rows), 4, 4, 4, 4)));
    return pane;
}

QString ProvidersSettingsView::statusText(AIProviderID provider) const {
    return statusPills_.value(int(provider))->text();
}

void ProvidersSettingsView::refreshList() {
    const AIProviderID active = AIProviders::activeProvider();
    defaultPopup_->clear();
    for (AIProviderID provider : AIProviders::allCases()) {
        const bool enabled = AIProviders::isEnabled(provider);
        const bool configured = AIProviders::isConfigured(provider);
        const auto status = ProviderSettingsStatuses::status(enabled, configured, provider == active);
        statusPills_.value(int(provider))->setText(ProviderSettingsStatuses::title(status));
        if (enabled || provider == active)
            defaultPopup_->addItem(AIProviders::displayName(provider), AIProviders::rawValue(provider));
    }
    defaultPopup_->setCurrentIndex(defaultPopup_->findData(AIProviders::rawValue(active)));
}

std::optional<QString> ProvidersSettingsView::detailNavigationTitle() const {
    if (!shown_)
        return std::nullopt;
    return AIProviders::displayName(*shown_);
}

void ProvidersSettingsView::returnToList() {
    if (!shown_)
        return;
    shown_.reset();
    refreshList();
    pages_->setCurrentWidget(listPage_);
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

void ProvidersSettingsView::showDetail(AIProviderID provider) {
    QWidget* page = detailPages_.value(int(provider));
    if (!page) {
        page = buildDetail(provider);
        detailPages_.insert(int(provider), page);
        pages_->addWidget(page);
    }
    shown_ = provider;
    // A fresh look at the page: the last test's result belongs to the last visit.
    setNote(testStatuses_.value(int(provider)), QString(), SystemColor::secondaryLabel);
    enabledSwitches_.value(int(provider))->setChecked(AIProviders::isEnabled(provider));
    pages_->setCurrentWidget(page);
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

QWidget* ProvidersSettingsView::buildDetail(AIProviderID provider) {
    auto* pane = new SettingsPane;

    auto* enabled = new QCheckBox(QStringLiteral("Let AI actions and chat use this provider"));
    enabled->setObjectName(QStringLiteral("ProviderEnabledSwitch"));
    enabled->setChecked(AIProviders::isEnabled(provider));
    auto* enabledNote = noteLabel(pane);
    enabledSwitches_.insert(int(provider), enabled);
    enabledNotes_.insert(int(provider), enabledNote);
    connect(enabled, &QCheckBox::clicked, this, [this, provider](bool on) { setEnabledFromSwitch(provider, on); });
    pane->addArrangedView(new SettingsGroup(QStringLiteral("Availability"),
                                            SettingsGroupBody::card(column({enabled, enabledNote}), 10, 14, 10, 14)));

    if (const auto account = keyAccount(provider)) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("ProviderKeyField"));
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(QStringLiteral("API key"));
        field->setAccessibleName(QStringLiteral("API key"));
        if (keysLoaded_)
            field->setText(savedKeys_.value(int(provider)));
        else if (!keysLoadStarted_)
            field->setPlaceholderText(QStringLiteral("API key"));
        auto* eye = new QPushButton;
        eye->setObjectName(QStringLiteral("ProviderKeyEye"));
        eye->setCheckable(true);
        eye->setFlat(true);
        eye->setToolTip(QStringLiteral("Show / Hide API Key"));
        eye->setAccessibleName(QStringLiteral("Toggle Key Visibility"));
        eye->setIcon(IconSet::icon(QStringLiteral("eye"), Appearance::color(SystemColor::secondaryLabel, false), 14));
        connect(eye, &QPushButton::toggled, this, [field, eye](bool shown) {
            field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            eye->setIcon(IconSet::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                       Appearance::color(SystemColor::secondaryLabel, Appearance::isDark(eye)), 14));
        });
        auto* fieldRow = new QWidget;
        auto* fieldLayout = new QHBoxLayout(fieldRow);
        fieldLayout->setContentsMargins(0, 0, 0, 0);
        fieldLayout->addWidget(field, 1);
        fieldLayout->addWidget(eye);
        if (const auto page = AIProviders::keyPageURL(provider)) {
            auto* getKey = new QPushButton(QStringLiteral("Get Key ↗"));
            connect(getKey, &QPushButton::clicked, this, [url = *page] { Workspace::openUrl(url); });
            fieldLayout->addWidget(getKey);
        }
        auto* note = noteLabel(pane);
        note->setObjectName(QStringLiteral("ProviderKeyNote"));
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(saveDelayMs);
        connect(timer, &QTimer::timeout, this, [this, provider] { saveKey(provider); });
        connect(field, &QLineEdit::textEdited, timer, qOverload<>(&QTimer::start));
        connect(field, &QLineEdit::editingFinished, this, [this, provider] { saveKey(provider); });
        keyFields_.insert(int(provider), field);
        eyeButtons_.insert(int(provider), eye);
        keyNotes_.insert(int(provider), note);
        saveTimers_.insert(int(provider), timer);
        pane->addArrangedView(new SettingsGroup(QStringLiteral("Credentials"),
                                                SettingsGroupBody::card(column({fieldRow, note}), 10, 14, 10, 14)));
    } else if (provider == AIProviderID::ollama) {
        ollamaField_ = new QLineEdit;
        ollamaField_->setObjectName(QStringLiteral("OllamaServerField"));
        ollamaField_->setPlaceholderText(QString::fromLatin1(ModelService::defaultOllamaBaseURL));
        ollamaField_->setText(UserDefaults::standard()
                                  .stringValue(QString::fromLatin1(ModelService::ollamaBaseURLKey))
                                  .value_or(QString()));
        ollamaNote_ = noteLabel(pane);
        ollamaTimer_ = new QTimer(this);
        ollamaTimer_->setSingleShot(true);
        ollamaTimer_->setInterval(saveDelayMs);
        connect(ollamaTimer_, &QTimer::timeout, this, &ProvidersSettingsView::saveOllamaAddress);
        connect(ollamaField_, &QLineEdit::textEdited, ollamaTimer_, qOverload<>(&QTimer::start));
        connect(ollamaField_, &QLineEdit::editingFinished, this, &ProvidersSettingsView::saveOllamaAddress);
        pane->addArrangedView(new SettingsGroup(
            QStringLiteral("Server"), SettingsGroupBody::card(column({ollamaField_, ollamaNote_}), 10, 14, 10, 14),
            QStringLiteral("Server URL of the Ollama server on this computer or your network.")));
    } else if (provider == AIProviderID::chatgpt) {
        auto* connectButton = new QPushButton(QStringLiteral("Connect ChatGPT"));
        connectButton->setObjectName(QStringLiteral("ConnectChatGPTButton"));
        connect(connectButton, &QPushButton::clicked, this, [this] { ChatGPTSetupSheetController::presentOn(this); });
        pane->addArrangedView(
            new SettingsGroup(QStringLiteral("Account"), SettingsGroupBody::card(connectButton, 10, 14, 10, 14)));
    }

    auto* test = new QPushButton(QStringLiteral("Test Connection"));
    test->setObjectName(QStringLiteral("ProviderTestButton"));
    auto* status = noteLabel(pane);
    status->setObjectName(QStringLiteral("ProviderTestStatus"));
    test->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(test, &QPushButton::clicked, this, &ProvidersSettingsView::startConnectionTest);
    testButtons_.insert(int(provider), test);
    testStatuses_.insert(int(provider), status);
    auto* testRow = new QWidget;
    auto* testLayout = new QHBoxLayout(testRow);
    testLayout->setContentsMargins(0, 0, 0, 0);
    testLayout->addWidget(test);
    testLayout->addWidget(status, 1);
    pane->addArrangedView(
        new SettingsGroup(QStringLiteral("Connection"), SettingsGroupBody::card(testRow, 10, 14, 10, 14)));
    return pane;
}

void ProvidersSettingsView::setEnabledFromSwitch(AIProviderID provider, bool enabled) {
    QCheckBox* toggle = enabledSwitches_.value(int(provider));
    QLabel* note = enabledNotes_.value(int(provider));
    setNote(note, QString(), SystemColor::secondaryLabel);
    if (enabled) {
        if (!AIProviders::isConfigured(provider)) {
            toggle->setChecked(false);
            setNote(note,
                    provider == AIProviderID::glintframe
                        ? QStringLiteral("Login to Glintframe Cloud to enable this provider")
                        : QStringLiteral("Configure %1 before enabling it").arg(AIProviders::displayName(provider)),
                    SystemColor::red);
            return;
        }
        AIProviders::setEnabled(provider, true);
        return;
    }
    if (provider == AIProviders::activeProvider()) {
        toggle->setChecked(true);
        setNote(note, QStringLiteral("Enable another provider before disabling the default"), SystemColor::red);
        return;
    }
    if (const int users = actionsUsing(provider); users > 0) {
        const QString text = QStringLiteral("%1 %2 this provider and will not run until you choose another "
                                            "enabled provider.")
                                 .arg(users)
                                 .arg(users == 1 ? QStringLiteral("AI action uses") : QStringLiteral("AI actions use"));
        const QString message = QStringLiteral("Disable %1?").arg(AIProviders::displayName(provider));
        if (!SettingsConfirmation::ask(this, message, text, QStringLiteral("Disable"))) {
            toggle->setChecked(true);
            return;
        }
    }
    AIProviders::setEnabled(provider, false);
}

void ProvidersSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!keysLoadStarted_) {
        keysLoadStarted_ = true;
        loadKeys();
    }
}

QCoro::Task<> ProvidersSettingsView::loadKeys() {
    QPointer<ProvidersSettingsView> self(this);
    for (AIProviderID provider : AIProviders::allCases()) {
        const auto account = keyAccount(provider);
        if (!account)
            continue;
        auto read = SecretStore::shared().readAsync(*account);
        const std::optional<QString> key = co_await std::move(read);
        if (!self)
            co_return;
        savedKeys_.insert(int(provider), key.value_or(QString()));
        // What the user typed meanwhile wins over what the keyring answers late.
        if (QLineEdit* field = keyFields_.value(int(provider)); field && field->text().isEmpty())
            field->setText(key.value_or(QString()));
    }
    keysLoaded_ = true;
    Q_EMIT keysDidLoad();
}

void ProvidersSettingsView::saveKey(AIProviderID provider) {
    QLineEdit* field = keyFields_.value(int(provider));
    if (!field)
        return;
    saveTimers_.value(int(provider))->stop();
    const QString key = ProviderConnectionProbes::cleanedInput(field->text());
    if (keysLoaded_ && key == savedKeys_.value(int(provider)))
        return;
    saveKeyNow(provider, key);
}

QCoro::Task<> ProvidersSettingsView::saveKeyNow(AIProviderID provider, QString key) {
    QPointer<ProvidersSettingsView> self(this);
    const QString account = *keyAccount(provider);
    std::optional<SecretStoreFailure> failure;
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
        savedKeys_.insert(int(provider), key);
        setNote(note, key.isEmpty() ? QString() : QStringLiteral("Saved ✓"), SystemColor::green);
        if (!key.isEmpty() && onModelsStale)
            onModelsStale(provider);
    }
    refreshList();
    Q_EMIT keySaveFinished(provider);
}

void ProvidersSettingsView::saveOllamaAddress() {
    if (!ollamaField_)
        return;
    ollamaTimer_->stop();
    const auto address = ProviderConnectionProbes::ollamaServerAddress(ollamaField_->text());
    if (address.error) {
        setNote(ollamaNote_, *address.error, SystemColor::red);
        return;
    }
    setNote(ollamaNote_, QString(), SystemColor::secondaryLabel);
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(ModelService::ollamaBaseURLKey);
    if (ProviderConnectionProbes::cleanedInput(ollamaField_->text()).isEmpty())
        defaults.remove(key);
    else
        defaults.setValue(key, address.value);
}

void ProvidersSettingsView::startConnectionTest() {
    if (!shown_)
        return;
    const AIProviderID provider = *shown_;
    QString input;
    if (QLineEdit* field = keyFields_.value(int(provider)))
        input = ProviderConnectionProbes::cleanedInput(field->text());
    else if (provider == AIProviderID::ollama && ollamaField_)
        input = ollamaField_->text();
    testButtons_.value(int(provider))->setEnabled(false);
    setNote(testStatuses_.value(int(provider)), QStringLiteral("Testing..."), SystemColor::secondaryLabel);
    runTest(provider, ++testGeneration_, input);
}

QCoro::Task<> ProvidersSettingsView::runTest(AIProviderID provider, quint64 generation, QString input) {
    QPointer<ProvidersSettingsView> self(this);
    HttpClient* http = http_;
    QString success = QStringLiteral("✓ Connected");
    std::optional<QString> failure;
    try {
        switch (provider) {
        case AIProviderID::glintframe:
            if (!AIProviders::isConfigured(provider))
                throw UserFacingError(QStringLiteral("Sign in required"));
            success = QStringLiteral("✓ Signed in");
            break;
        case AIProviderID::chatgpt:
            if (!AIProviders::isConfigured(provider))
                throw UserFacingError(QStringLiteral("Connect ChatGPT in Settings → AI Provider."));
            break;
        case AIProviderID::openrouter: {
            if (input.isEmpty())
                throw UserFacingError(QStringLiteral("API key required"));
            auto check = OpenRouterProvider::fetchKeyInfo(input, http);
            const OpenRouterKeyInfo info = co_await std::move(check);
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
    if (!self)
        co_return;
    self->finishTest(provider, generation, !failure, failure.value_or(success));
}

void ProvidersSettingsView::finishTest(AIProviderID provider, quint64 generation, bool ok, const QString& text) {
    testButtons_.value(int(provider))->setEnabled(true);
    // A result belongs to the test that asked for it: a newer test, or another provider shown since,
    // makes it stale.
    if (generation == testGeneration_ && shown_ == provider)
        setNote(testStatuses_.value(int(provider)), text, ok ? SystemColor::green : SystemColor::red);
    if (ok && onModelsStale)
        onModelsStale(provider);
    Q_EMIT connectionTestFinished();
}
