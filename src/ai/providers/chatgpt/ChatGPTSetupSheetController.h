#pragma once

#include "ai/providers/chatgpt/ChatGPTSetupSnapshot.h"
#include "platform/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class ChatGPTService;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The "Set up ChatGPT" sheet: three checks (runtime installed, account signed in, account and models
// readable) with a button where the user can act, and "Disconnect…". A window-modal dialog over the
// window that presents it. It does no runtime work of its own: ChatGPTService reads the account, lists
// models, starts the browser sign-in and signs out. It follows the service's account notification and
// looks again whenever the application becomes active. Main thread only.
class ChatGPTSetupSheetController : public QObject {
    Q_OBJECT
public:
    explicit ChatGPTSetupSheetController(ChatGPTService* service = nullptr, QObject* parent = nullptr);
    ~ChatGPTSetupSheetController() override;

    // Called after a verification succeeds, a disconnect finishes and every account change.
    std::function<void()> onStateChange;
    // Called once the sheet has closed.
    std::function<void()> onClose;

    void present(QWidget* parent);
    void render();
    void refreshSnapshot();
    void closeSheet();

    // The owners that keep no controller of their own: a new sheet over parent, dropped when closed.
    static void presentOn(QWidget* parent);

    // Actions of the sheet's buttons.
    void openCodexInstallGuide();
    void signInTapped();
    void retryVerificationTapped();
    void disconnectTapped();

    QDialog* window() const;
    ChatGPTSetupSnapshot makeSnapshot() const;
    QList<ChatGPTSetupStep> currentSteps() const;
    QString progressText() const;
    QString closeButtonTitle() const;
    bool isDisconnectVisible() const;
    const ChatGPTSetupVerification& verification() const { return verification_; }

    // Tests answer the disconnect confirmation instead of a person.
    static void setConfirmDisconnectForTesting(std::function<bool()> confirm);

private:
    void startVerification();
    static QCoro::Task<> runVerification(QPointer<ChatGPTSetupSheetController> self, CancellationToken token);
    static QCoro::Task<> runSignIn(QPointer<ChatGPTSetupSheetController> self, CancellationToken token);
    static QCoro::Task<> runDisconnect(QPointer<ChatGPTSetupSheetController> self);
    void accountDidChange();
    QWidget* makeStepRow(int number, const ChatGPTSetupStep& step);

    QPointer<ChatGPTService> service_;
    QPointer<QDialog> window_;
    QPointer<QWidget> parentWindow_;
    QLabel* progressLabel_ = nullptr;
    QVBoxLayout* stepsLayout_ = nullptr;
    QPushButton* disconnectButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    ChatGPTSetupVerification verification_;
    bool isSigningIn_ = false;
    bool isDisconnecting_ = false;
    std::optional<QString> accountError_;
    TaskHandle loginTask_;
    TaskHandle verificationTask_;
    bool closed_ = false;
};
