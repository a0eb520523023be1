#include "cloud/CloudAccountView.h"

#include "cloud/CloudAuthManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserFacingError.h"
#include "ui/PushButton.h"
#include "ui/SettingsBuilders.h"
#include "ui/SettingsCardBox.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsIconBadge.h"
#include "ui/SettingsPane.h"
#include "ui/SystemLabel.h"

#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

namespace {
QString bytesText(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
} // namespace

CloudAccountView::CloudAccountView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CloudAccountView"));
    auto* pane = new SettingsPane({}, 562, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane);

    auto* badge =
        new SettingsIconBadge(QStringLiteral("cloud.fill"), 40, 10, 17, 20, SymbolWeight::medium, SystemColor::blue);
    title_ = new SystemLabel(QString(), 14, QFont::DemiBold);
    title_->setObjectName(QStringLiteral("account.title"));
    detail_ = new SystemLabel(QString(), 11, QFont::Normal, SystemColor::secondaryLabel);
    detail_->setObjectName(QStringLiteral("account.detail"));
    button_ = new PushButton(QString());
    button_->setObjectName(QStringLiteral("account.button"));
    connect(button_, &QPushButton::clicked, this, &CloudAccountView::buttonClicked);
    pane->stackView()->addWidget(makeSettingsCard(makeSettingsHeaderRow(badge, title_, {detail_}, {button_})));

    auto* meters = new QWidget;
    auto* meterLayout = new QVBoxLayout(meters);
    meterLayout->setContentsMargins(14, 10, 14, 10);
    meterLayout->setSpacing(6);
    storage_ = new SystemLabel(QString(), 12);
    storage_->setObjectName(QStringLiteral("account.storage"));
    quota_ = new SystemLabel(QString(), 12);
    quota_->setObjectName(QStringLiteral("account.quota"));
    meterLayout->addWidget(storage_);
    meterLayout->addWidget(quota_);
    pane->stackView()->addWidget(
        new SettingsGroup(QStringLiteral("Usage"), SettingsGroupBody::card(meters, 0, 0, 0, 0)));

    refresh();
    QPointer<CloudAccountView> self(this);
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(CloudAuthManager::authDidChangeNotification),
                                                    this, [self](const Notification&) {
                                                        if (self)
                                                            self->refresh();
                                                    });
}

void CloudAccountView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void CloudAccountView::refresh() {
    if (!CloudAuthManager::sessionToken()) {
        meters_.cancel();
        title_->setText(QStringLiteral("Glintframe Cloud"));
        detail_->setText(QStringLiteral("Sign in to share screenshots and use the cloud's AI models."));
        button_->setText(QStringLiteral("Sign In"));
        button_->setProminent(true);
        storage_->setText(QStringLiteral("Storage: sign in to see it"));
        quota_->setText(QStringLiteral("AI usage: sign in to see it"));
        return;
    }
    const QString email = CloudAuthManager::storedString(QString::fromLatin1(CloudAuthManager::emailKey))
                              .value_or(QStringLiteral("Signed in"));
    const QString plan =
        CloudAuthManager::storedString(QString::fromLatin1(CloudAuthManager::planKey)).value_or(QString());
    title_->setText(email);
    detail_->setText(plan.isEmpty() ? QStringLiteral("Glintframe Cloud")
                                    : QStringLiteral("Glintframe Cloud · %1 plan").arg(plan));
    button_->setText(QStringLiteral("Sign Out"));
    button_->setProminent(false);
    if (!meters_.isActive()) {
        storage_->setText(QStringLiteral("Storage: loading…"));
        quota_->setText(QStringLiteral("AI usage: loading…"));
        QPointer<CloudAccountView> self(this);
        meters_.start([self](CancellationToken token) { return loadMeters(self, token); });
    }
}

QString CloudAccountView::storageText(qint64 usedBytes, qint64 limitBytes) {
    // Without a limit (none set, or a plan without storage) the used size stands alone.
    if (limitBytes < 1)
        return QStringLiteral("Storage: %1 used").arg(bytesText(usedBytes));
    return QStringLiteral("Storage: %1 of %2 used").arg(bytesText(usedBytes), bytesText(limitBytes));
}

QCoro::Task<> CloudAccountView::loadMeters(QPointer<CloudAccountView> self, CancellationToken token) {
    QString storage;
    try {
        const CloudStorageUsage usage = co_await CloudAuthManager::shared().fetchStorageUsage();
        storage = storageText(usage.used_bytes, usage.limit_bytes);
    } catch (const std::exception& error) {
        storage = QStringLiteral("Storage: %1").arg(QString::fromUtf8(error.what()));
    }
    if (token.isCancelled() || !self)
        co_return;
    self->storage_->setText(storage);
    QString quota;
    try {
        const QuotaResponse response = co_await CloudAuthManager::shared().fetchQuota();
        quota = QStringLiteral("AI usage: %1 of %2 this period").arg(response.used).arg(response.limit);
    } catch (const std::exception& error) {
        quota = QStringLiteral("AI usage: %1").arg(QString::fromUtf8(error.what()));
    }
    if (token.isCancelled() || !self)
        co_return;
    self->quota_->setText(quota);
}

void CloudAccountView::buttonClicked() {
    if (CloudAuthManager::sessionToken()) {
        [[maybe_unused]] QCoro::Task<> task = CloudAuthManager::shared().signOut();
        return;
    }
    try {
        CloudAuthManager::shared().openSignInPage();
    } catch (const UserFacingError& error) {
        QMessageBox::information(window(), QStringLiteral("Unable to Sign In"), error.message());
    }
}
