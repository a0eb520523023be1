#pragma once

#include "platform/TaskHandle.h"

#include <QWidget>

class CloudAvatarView;
class PushButton;
class QComboBox;
class QProgressBar;
class SettingsGroup;
class SettingsRow;
class SystemLabel;

// Settings → Account: the user's Glintframe Cloud account. Signed out, a card that invites to sign
// in and the list of what the cloud offers; signed in, the account card with "Dashboard", the month's
// AI requests and the storage as meters with "View Activity", the default visibility of uploads, and
// the row that signs this computer out. It follows glintframe_cloud_auth_did_change and fetches the
// usage figures each time it is shown.
class CloudAccountView : public QWidget {
    Q_OBJECT
public:
    explicit CloudAccountView(QWidget* parent = nullptr);

    // Shows the signed-in or signed-out layout for the session held now.
    void updateState();
    // Fetches both usage figures again (shown and signed in only); the meters read "Loading…" meanwhile.
    void refreshUsage();
    void signIn();
    void signOut();
    void openDashboard();
    void openActivity();
    void shareVisibilityChosen(int index);

    // "512 MB of 1 GB": the used size and the limit in units of 1,024; a limit below one byte counts as
    // 1 GiB.
    static QString storageText(qint64 usedBytes, qint64 limitBytes);
    // "1,234 of 2,000 this month", in the user's number format.
    static QString quotaText(qint64 used, qint64 limit);

    SystemLabel* accountLabel() const { return accountValue_; }
    SystemLabel* aiUsageLabel() const { return aiUsage_; }
    SystemLabel* storageUsageLabel() const { return storageUsage_; }
    QProgressBar* aiUsageBar() const { return aiBar_; }
    QProgressBar* storageUsageBar() const { return storageBar_; }
    PushButton* signInButton() const { return signInButton_; }
    PushButton* signOutButton() const { return signOutButton_; }
    PushButton* dashboardButton() const { return dashboardButton_; }
    PushButton* activityButton() const { return activityButton_; }
    QComboBox* shareVisibilityPopup() const { return visibilityPopup_; }
    SystemLabel* shareVisibilityDetail() const { return visibilityDetail_; }
    QWidget* signedOutCard() const { return signedOutCard_; }
    SettingsGroup* benefitsGroup() const { return benefitsGroup_; }
    QWidget* signedInCard() const { return signedInCard_; }
    SettingsGroup* usageGroup() const { return usageGroup_; }
    SettingsGroup* sharingGroup() const { return sharingGroup_; }
    SettingsGroup* sessionGroup() const { return sessionGroup_; }
    bool isRefreshingUsage() const { return usageLoading_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void buildLayout();
    void updateVisibilityDetail(bool isPublic);
    void showStorageUsage(qint64 usedBytes, qint64 limitBytes);
    static QCoro::Task<> loadUsage(QPointer<CloudAccountView> self, CancellationToken token);

    SystemLabel* accountValue_ = nullptr;
    SystemLabel* aiUsage_ = nullptr;
    SystemLabel* storageUsage_ = nullptr;
    PushButton* signInButton_ = nullptr;
    PushButton* signOutButton_ = nullptr;
    PushButton* dashboardButton_ = nullptr;
    PushButton* activityButton_ = nullptr;
    QComboBox* visibilityPopup_ = nullptr;
    SystemLabel* visibilityDetail_ = nullptr;
    SystemLabel* signedOutTitle_ = nullptr;
    SystemLabel* signedOutDetail_ = nullptr;
    CloudAvatarView* signedInAvatar_ = nullptr;
    CloudAvatarView* signedOutAvatar_ = nullptr;
    QProgressBar* aiBar_ = nullptr;
    QProgressBar* storageBar_ = nullptr;
    TaskHandle usage_;
    bool usageLoading_ = false;
    QWidget* signedInAccountRow_ = nullptr;
    QWidget* signedOutCard_ = nullptr;
    QWidget* signedInCard_ = nullptr;
    SettingsGroup* benefitsGroup_ = nullptr;
    SettingsGroup* usageGroup_ = nullptr;
    SettingsRow* activityRow_ = nullptr;
    SettingsGroup* sharingGroup_ = nullptr;
    SettingsGroup* sessionGroup_ = nullptr;
};
