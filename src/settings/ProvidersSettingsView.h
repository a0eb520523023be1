#pragma once

#include "ai/providers/AIProviderID.h"
#include "ai/providers/chatgpt/ChatGPTAccount.h"
#include "ui/SettingsDetailNavigating.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcorotask.h>

class ChatGPTService;
class ChatGPTSetupSheetController;
class HttpClient;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class ProgressSpinner;
class ProviderStatusPill;
class QStackedWidget;
class QTimer;
class SettingsNavigationRow;

// Settings → Providers: the default provider, one row per provider with its status, and a detail page
// per provider with its availability, its key or server address and a connection test.
//
// Keys are read from the keyring on a worker thread when the pane is first shown, so a locked keyring
// never holds the window; the cloud session is read the same way. A key or address is saved 0.6 s after
// typing stops and when editing ends, never half-typed on every keystroke. The ChatGPT account is asked
// of the agent runtime when its page is first opened, not before: opening Settings starts no process.
class ProvidersSettingsView : public QWidget, public SettingsDetailNavigating {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 600;
    // How long a confirmation such as "Saved ✓" stays.
    static constexpr int feedbackDurationMs = 1800;

    // The ChatGPT service is the shared one unless a test brings its own.
    explicit ProvidersSettingsView(HttpClient* http = nullptr, ChatGPTService* chatGPTService = nullptr,
                                   QWidget* parent = nullptr);
    ~ProvidersSettingsView() override;

    std::optional<QString> detailNavigationTitle() const override;
    void returnToList() override;
    void showDetail(AIProviderID provider);
    std::optional<AIProviderID> shownProvider() const { return shown_; }

    // The row's status pill text on the list page.
    QString statusText(AIProviderID provider) const;
    ProviderStatusPill* statusPill(AIProviderID provider) const { return statusPills_.value(int(provider)); }
    // The shown provider's set-up group (faded while the provider is disabled).
    QWidget* sectionGroup(AIProviderID provider) const { return sectionGroups_.value(int(provider)); }
    SettingsNavigationRow* row(AIProviderID provider) const { return rows_.value(int(provider)); }
    QComboBox* defaultPopup() const { return defaultPopup_; }
    QLineEdit* keyField(AIProviderID provider) const { return keyFields_.value(int(provider)); }
    QPushButton* eyeButton(AIProviderID provider) const { return eyeButtons_.value(int(provider)); }
    QLabel* keyNote(AIProviderID provider) const { return keyNotes_.value(int(provider)); }
    QLineEdit* ollamaField() const { return ollamaField_; }
    QLabel* ollamaNote() const { return ollamaNote_; }
    QCheckBox* enabledSwitch(AIProviderID provider) const { return enabledSwitches_.value(int(provider)); }
    QLabel* enabledNote(AIProviderID provider) const { return enabledNotes_.value(int(provider)); }
    // The shown provider's test button and result line.
    QPushButton* testButton() const { return shown_ ? testButtons_.value(int(*shown_)) : nullptr; }
    QLabel* testStatus() const { return shown_ ? testStatuses_.value(int(*shown_)) : nullptr; }
    ProgressSpinner* testSpinner() const { return shown_ ? testSpinners_.value(int(*shown_)) : nullptr; }
    bool keysLoaded() const { return keysLoaded_; }

    // The cloud's account rows: the e-mail (or "Signed in"), the usage the last test read, and
    // "Go to account" while signed out.
    QLabel* cloudAccountLabel() const { return cloudAccountLabel_; }
    QLabel* cloudUsageLabel() const { return cloudUsageLabel_; }
    QPushButton* goToAccountButton() const { return goToAccountButton_; }
    // The ChatGPT account rows and the setup sheet while it is open.
    QLabel* chatGPTAccountLabel() const { return chatGPTAccountLabel_; }
    QLabel* chatGPTPlanLabel() const { return chatGPTPlanLabel_; }
    QPushButton* chatGPTConnectButton() const { return chatGPTConnectButton_; }
    ChatGPTSetupSheetController* chatGPTSetupSheet() const;
    const ChatGPTAccountState& chatGPTState() const { return chatGPTState_; }

    // Saves what the key or address field holds now (what the delay and the end of editing call).
    void saveKey(AIProviderID provider);
    void saveOllamaAddress();
    // Starts the connection test of the shown provider.
    void startConnectionTest();
    // "Connect ChatGPT" / "Manage…": the setup sheet over this window, one at a time.
    void chatGPTConnectTapped();
    // Shows ChatGPT's page with "ChatGPT connected" (after its sign-in in the browser).
    void showChatGPTConnected();

    // Told to refresh a provider's model list after a key was saved or a test passed.
    std::function<void(AIProviderID)> onModelsStale;

Q_SIGNALS:
    void keysDidLoad();
    void keySaveFinished(AIProviderID provider);
    void connectionTestFinished();
    // "Go to account": the window shows its Account tab.
    void accountRequested();
    // The ChatGPT account was read again (on the page's first showing or after a change).
    void chatGPTAccountRefreshed();
    // A ChatGPT sign-in in the browser has completed: the window comes forward at this pane.
    void chatGPTLoginCompleted();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildList();
    QWidget* buildDetail(AIProviderID provider);
    QWidget* buildHeaderCard(AIProviderID provider);
    QWidget* buildCloudAccount(QWidget* connectionRow);
    QWidget* buildChatGPTAccount(QWidget* connectionRow);
    void updateSectionDimming(AIProviderID provider);
    void refreshList();
    // What the pane knows without asking the keyring again; none until the first read has answered.
    // Enabled, set up and able to answer: what the default pop-up offers and the default may move to.
    bool canBeChosen(AIProviderID provider) const;
    std::optional<bool> configured(AIProviderID provider) const;
    void setEnabledFromSwitch(AIProviderID provider, bool enabled);
    void focusSetupControl(AIProviderID provider);
    void updateAccountRows();
    void showConnectionStatus(AIProviderID provider);
    void applyChatGPTChange();
    ChatGPTService& chatGPT() const;
    QCoro::Task<> refreshChatGPTAccount();
    QCoro::Task<> readCloudSession();
    QCoro::Task<> loadKeys();
    QCoro::Task<> saveKeyNow(AIProviderID provider, QString key);
    QCoro::Task<> runTest(AIProviderID provider, quint64 generation, QString input);
    void finishTest(AIProviderID provider, quint64 generation, bool ok, const QString& text);
    void finishCloudTest(const QString& usage);

    HttpClient* http_;
    QStackedWidget* pages_;
    QWidget* listPage_;
    QComboBox* defaultPopup_ = nullptr;
    QHash<int, SettingsNavigationRow*> rows_;
    QHash<int, ProviderStatusPill*> statusPills_;
    QHash<int, ProviderStatusPill*> headerPills_;
    QHash<int, QWidget*> sectionGroups_;
    QHash<int, QWidget*> detailPages_;
    QHash<int, QLineEdit*> keyFields_;
    QHash<int, QPushButton*> eyeButtons_;
    QHash<int, QLabel*> keyNotes_;
    QHash<int, QTimer*> saveTimers_;
    QHash<int, QString> savedKeys_;
    QHash<int, QCheckBox*> enabledSwitches_;
    QHash<int, QLabel*> enabledNotes_;
    QLineEdit* ollamaField_ = nullptr;
    QLabel* ollamaNote_ = nullptr;
    QTimer* ollamaTimer_ = nullptr;
    QHash<int, QPushButton*> testButtons_;
    QHash<int, QLabel*> testStatuses_;
    QHash<int, ProgressSpinner*> testSpinners_;
    QHash<int, QWidget*> connectionGroups_;
    QLabel* cloudAccountLabel_ = nullptr;
    QLabel* cloudUsageLabel_ = nullptr;
    QWidget* cloudUsageRow_ = nullptr;
    QPushButton* goToAccountButton_ = nullptr;
    QLabel* chatGPTAccountLabel_ = nullptr;
    QLabel* chatGPTPlanLabel_ = nullptr;
    QWidget* chatGPTPlanRow_ = nullptr;
    QPushButton* chatGPTConnectButton_ = nullptr;
    QPointer<ChatGPTService> chatGPTOverride_;
    QPointer<ChatGPTSetupSheetController> chatGPTSetupSheet_;
    ChatGPTAccountState chatGPTState_;
    std::optional<QString> chatGPTLoadError_;
    bool chatGPTRefreshStarted_ = false;
    std::optional<bool> cloudSignedIn_;
    std::optional<AIProviderID> shown_;
    quint64 testGeneration_ = 0;
    bool keysLoadStarted_ = false;
    bool keysLoaded_ = false;
};
