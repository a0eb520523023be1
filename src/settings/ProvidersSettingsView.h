#pragma once

#include "ai/providers/AIProviderID.h"
#include "ui/SettingsDetailNavigating.h"

#include <QHash>
#include <QWidget>
#include <functional>
#include <qcorotask.h>

class HttpClient;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QStackedWidget;
class QTimer;
class SettingsNavigationRow;

// Settings → Providers: the default provider, one row per provider with its status, and a detail page
// per provider with its availability, its key or server address and a connection test.
//
// Keys are read from the keyring on a worker thread when the pane is first shown, so a locked keyring
// never holds the window. A key or address is saved 0.6 s after typing stops and when editing ends,
// never half-typed on every keystroke.
class ProvidersSettingsView : public QWidget, public SettingsDetailNavigating {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 600;

    explicit ProvidersSettingsView(HttpClient* http = nullptr, QWidget* parent = nullptr);
    ~ProvidersSettingsView() override;

    std::optional<QString> detailNavigationTitle() const override;
    void returnToList() override;
    void showDetail(AIProviderID provider);
    std::optional<AIProviderID> shownProvider() const { return shown_; }

    // The row's status pill text on the list page.
    QString statusText(AIProviderID provider) const;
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
    bool keysLoaded() const { return keysLoaded_; }

    // Saves what the key or address field holds now (what the delay and the end of editing call).
    void saveKey(AIProviderID provider);
    void saveOllamaAddress();
    // Starts the connection test of the shown provider.
    void startConnectionTest();

    // Told to refresh a provider's model list after a key was saved or a test passed.
    std::function<void(AIProviderID)> onModelsStale;

Q_SIGNALS:
    void keysDidLoad();
    void keySaveFinished(AIProviderID provider);
    void connectionTestFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildList();
    QWidget* buildDetail(AIProviderID provider);
    void refreshList();
    void setEnabledFromSwitch(AIProviderID provider, bool enabled);
    QCoro::Task<> loadKeys();
    QCoro::Task<> saveKeyNow(AIProviderID provider, QString key);
    QCoro::Task<> runTest(AIProviderID provider, quint64 generation, QString input);
    void finishTest(AIProviderID provider, quint64 generation, bool ok, const QString& text);

    HttpClient* http_;
    QStackedWidget* pages_;
    QWidget* listPage_;
    QComboBox* defaultPopup_ = nullptr;
    QHash<int, SettingsNavigationRow*> rows_;
    QHash<int, QLabel*> statusPills_;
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
    std::optional<AIProviderID> shown_;
    quint64 testGeneration_ = 0;
    bool keysLoadStarted_ = false;
    bool keysLoaded_ = false;
};
