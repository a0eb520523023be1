#pragma once

#include "app/OnboardingReadiness.h"
#include "core/OnboardingProgress.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
class PushButton;
class ChatGPTSetupSheetController;

// The first-run window: five steps (welcome, permissions, shortcuts, AI provider, first capture) with
// progress dots and a Back / Skip Setup / Continue bar. At most one exists; it keeps its page current
// by re-rendering whenever the page's fingerprint changes (a 1-second permission poll, change
// notifications, returning to the application, and its own actions).
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    // Shows the window at step (welcome for a new window when none is given).
    static void show(std::optional<OnboardingStep> step);
    static OnboardingWindowController* instance();
    // Some provider other than Ollama is switched on and configured.
    static bool hasReadyAIProvider();

    ~OnboardingWindowController() override;

    OnboardingStep step() const { return step_; }
    QWidget* window() const { return window_.get(); }
    QWidget* contentContainer() const { return contentContainer_; }
    QHBoxLayout* progressStack() const { return progressStack_; }
    QPushButton* backButton() const { return backButton_; }
    QPushButton* skipButton() const { return skipButton_; }
    PushButton* primaryButton() const { return primaryButton_; }
    QLineEdit* openRouterField() const { return openRouterField_; }
    bool isFinishing() const { return isFinishing_; }
    bool isPermissionTimerRunning() const;
    // The ChatGPT set-up sheet while it is shown over the window.
    ChatGPTSetupSheetController* chatGPTSheet() const;

    // Navigation.
    void primaryTapped();
    void backTapped();
    void skipTapped();
    void relaunchTapped();
    // One tick of the poll / a change notification.
    void refresh();
    QString fingerprint(OnboardingStep step) const;

    // Page actions.
    void grantScreenRecordingTapped();
    void grantAccessibilityTapped();
    void useProviderTapped(const QString& providerRaw);
    void cloudSignInTapped();
    void chatGPTSetupTapped();
    void saveOpenRouterKeyTapped();
    void openOpenRouterKeysTapped();
    void captureNowTapped();
    void intelligentCaptureTapped();

    // Alerts go through here so tests can read them instead of a modal dialog.
    using AlertPresenter = std::function<void(const QString& title, const QString& text)>;
    static void setAlertPresenterForTesting(AlertPresenter presenter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> saveOpenRouterKey(QString key);
    bool savingKey_ = false; // a key is on its way to the keyring
    explicit OnboardingWindowController(OnboardingStep step);
    void present();
    void render();
    void rebuildProgressDots();
    void updateButtonBar();
    void finish(bool skipped);
    void windowWillClose();
    void chatGPTSheetClosed();
    void showAlert(const QString& title, const QString& text);

    OnboardingStep step_;
    std::optional<QString> renderedSnapshot_;
    std::optional<OnboardingStep> renderedStep_;
    OnboardingPermissionState lastPermissionState_;
    QTimer* permissionTimer_ = nullptr;
    bool isFinishing_ = false;
    bool closed_ = false;

    std::unique_ptr<QWidget> window_;
    QHBoxLayout* progressStack_ = nullptr;
    QWidget* contentContainer_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* skipButton_ = nullptr;
    PushButton* primaryButton_ = nullptr;
    QLineEdit* openRouterField_ = nullptr;
    QPointer<ChatGPTSetupSheetController> chatGPTSheet_;
};
