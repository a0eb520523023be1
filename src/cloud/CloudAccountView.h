#pragma once

#include "platform/TaskHandle.h"

#include <QWidget>

class PushButton;
class SystemLabel;

// The cloud account as the Account tab shows it until the full pane exists: who is signed in with
// which plan, the storage and AI quota meters, and the one button that signs in (through the browser)
// or out. It follows glintframe_cloud_auth_did_change.
class CloudAccountView : public QWidget {
    Q_OBJECT
public:
    explicit CloudAccountView(QWidget* parent = nullptr);

    void refresh();
    void buttonClicked();
    // "Storage: 1.5 MB of 1.0 GB used"; the used size alone when there is no limit.
    static QString storageText(qint64 usedBytes, qint64 limitBytes);

    SystemLabel* titleLabel() const { return title_; }
    SystemLabel* detailLabel() const { return detail_; }
    SystemLabel* storageLabel() const { return storage_; }
    SystemLabel* quotaLabel() const { return quota_; }
    PushButton* button() const { return button_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> loadMeters(QPointer<CloudAccountView> self, CancellationToken token);

    SystemLabel* title_ = nullptr;
    SystemLabel* detail_ = nullptr;
    SystemLabel* storage_ = nullptr;
    SystemLabel* quota_ = nullptr;
    PushButton* button_ = nullptr;
    TaskHandle meters_;
};
