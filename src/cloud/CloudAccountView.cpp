/*
 * Builds the account pane once, with its signed-out and signed-in sections side by side, and then
 * only shows, hides and fills them. updateState picks the sections by whether a session token is
 * held, and refreshUsage starts loadUsage, which fills the two meters from the cloud. Both run
 * when the view is shown and when the sign-in state changes. A fetch can outlast the view, the
 * session or its own turn, so loadUsage tests for these after its waits, and hiding the view or
 * signing out cancels it.
 */
#include "cloud/CloudAccountView.h"

#include "cloud/APIClient.h"
#include "cloud/CloudAuthManager.h"
#include "core/Analytics.h"
#include "core/AppPreferences.h"
#include "core/WebLinks.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"
#include "platform/UserFacingError.h"
#include "platform/Workspace.h"
#include "ui/CloudAvatarView.h"
#include "ui/PushButton.h"
#include "ui/SettingsBuilders.h"
#include "ui/SettingsCardBox.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"
#include "ui/SystemLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// 1,024 × 1,024 × 1,024 bytes, the limit assumed when the cloud gives none of at least one byte.
constexpr qint64 kGiB = 1073741824;

// The layout makes the stack the parent of each line, so the lines are deleted with it. The stack
// itself has no parent until the caller places it.
QWidget* stackOf(const QList<QWidget*>& lines) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* line : lines)
        layout->addWidget(line);
    return stack;
}

// One meter: the title and the figure on a line, the bar under them.
QWidget* usageMeterRow(const QString& title, SystemLabel* value, QProgressBar* bar) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    // The label and the bar come from the caller, and become children of the row once they are in
    // its layout.
    auto* titleLabel = new SystemLabel(title, 13);
    titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    line->addWidget(titleLabel);
    line->addStretch(1);
    // The title is set at 13 and the figure at 12, so they are aligned by the baseline and not by
    // their boxes.
    line->addWidget(value, 0, Qt::AlignBaseline);
    column->addLayout(line);
    column->addWidget(bar);
    return row;
}

void setExternalLinkArrow(PushButton* button) {
    // Without the image the button simply keeps its title and normal direction.
    if (const QImage* arrow = settingsExternalLinkImage()) {
        QImage tinted = *arrow;
        button->setIcon(QIcon(QPixmap::fromImage(tinted)));
        button->setIconSize(QSize(10, 10));
        button->setLayoutDirection(Qt::RightToLeft); // the arrow after the title
    }
}
} // namespace

// The order matters: buildLayout places the controls that buildControls makes, and updateState
// writes to both the controls and the sections. No usage is fetched here because the view is not
// visible yet; showEvent does that.
CloudAccountView::CloudAccountView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CloudAccountView"));
    buildControls();
    buildLayout();
    updateState();
    QPointer<CloudAccountView> self(this);
    // The state comes first, so that a sign-out has cleared the meters and a sign-in has shown
    // their group before the usage is fetched. The guarded pointer turns a late notification into
    // a no-op once the view is gone.
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(CloudAuthManager::authDidChangeNotification),
                                                    this, [self](const Notification&) {
                                                        if (!self)
                                                            return;
                                                        self->updateState();
                                                        self->refreshUsage();
                                                    });
}

// The controls are made without a parent here and get one when buildLayout puts them into rows and
// cards.
void CloudAccountView::buildControls() {
    accountValue_ = new SystemLabel(QString(), 13, QFont::DemiBold);
    accountValue_->setObjectName(QStringLiteral("account.email"));
    accountValue_->setTailTruncation(true);
    aiUsage_ = new SystemLabel(QString(), 12, QFont::Normal, SystemColor::secondaryLabel);
    aiUsage_->setObjectName(QStringLiteral("account.aiUsage"));
    storageUsage_ = new SystemLabel(QString(), 12, QFont::Normal, SystemColor::secondaryLabel);
    storageUsage_->setObjectName(QStringLiteral("account.storageUsage"));
    for (SystemLabel* label : {aiUsage_, storageUsage_}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A fixed horizontal policy keeps the label at the width of its text, so the stretch
        // before it takes the free space and the figure stays at the right edge.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    aiBar_ = new QProgressBar;
    aiBar_->setAccessibleName(QStringLiteral("Monthly AI usage"));
    storageBar_ = new QProgressBar;
    storageBar_->setAccessibleName(QStringLiteral("Cloud storage usage"));
    for (QProgressBar* bar : {aiBar_, storageBar_}) {
        // A thousand steps show tenths of a percent; the code that fills the bars multiplies a
        // fraction from 0 to 1 by 1000.
        bar->setRange(0, 1000);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
    }
    signInButton_ = new PushButton(QStringLiteral("Sign In"), true);
    signInButton_->setObjectName(QStringLiteral("account.signIn"));
    setExternalLinkArrow(signInButton_);
    connect(signInButton_, &QPushButton::clicked, this, &CloudAccountView::signIn);
    dashboardButton_ = new PushButton(QStringLiteral("Dashboard"));
    dashboardButton_->setObjectName(QStringLiteral("account.dashboard"));
    setExternalLinkArrow(dashboardButton_);
    connect(dashboardButton_, &QPushButton::clicked, this, &CloudAccountView::openDashboard);
    activityButton_ = new PushButton(QStringLiteral("View Activity"));
    activityButton_->setObjectName(QStringLiteral("account.activity"));
    setExternalLinkArrow(activityButton_);
    connect(activityButton_, &QPushButton::clicked, this, &CloudAccountView::openActivity);
    signOutButton_ = new PushButton(QStringLiteral("Sign Out"));
    signOutButton_->setObjectName(QStringLiteral("account.signOut"));
    connect(signOutButton_, &QPushButton::clicked, this, &CloudAccountView::signOut);
    visibilityPopup_ = new QComboBox;
    visibilityPopup_->setObjectName(QStringLiteral("account.visibility"));
    // updateState selects these entries by position, Public at 0 and Private at 1, while
    // shareVisibilityChosen reads the data string. A change of order has to be made in updateState
    // too.
    visibilityPopup_->addItem(QStringLiteral("Public"), QStringLiteral("link"));
    visibilityPopup_->addItem(QStringLiteral("Private"), QStringLiteral("private"));
    visibilityPopup_->setFixedWidth(200);
    // Qt emits activated only for a choice by the user. When updateState sets the index, no
    // preference is written and no event is tracked.
    connect(visibilityPopup_, &QComboBox::activated, this, &CloudAccountView::shareVisibilityChosen);
    visibilityDetail_ = new SystemLabel(QString(), 11, QFont::Normal, SystemColor::secondaryLabel);
    visibilityDetail_->setObjectName(QStringLiteral("account.visibilityDetail"));
    visibilityDetail_->setTailTruncation(true);
    signedOutTitle_ = new SystemLabel(QStringLiteral("Sign in to Glintframe Cloud"), 13, QFont::DemiBold);
    signedOutDetail_ = new SystemLabel(QStringLiteral("Upload captures, share links, and use cloud AI."), 11,
                                       QFont::Normal, SystemColor::secondaryLabel);
    signedInAvatar_ = new CloudAvatarView(40);
    signedOutAvatar_ = new CloudAvatarView(40);
}

void CloudAccountView::buildLayout() {
    // The pane is the only widget in the outer layout and fills this view; the sections below are
    // added to the pane, not to the view.
    auto* pane = new SettingsPane({}, 562, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane);

    signedOutCard_ =
        makeSettingsCard(makeSettingsHeaderRow(signedOutAvatar_, signedOutTitle_, {signedOutDetail_}, {signInButton_}));
    signedOutCard_->setObjectName(QStringLiteral("account.signedOutCard"));

    const DynamicColor accent = SystemColor::controlAccent;
    QList<QWidget*> benefits;
    // Each pair holds a symbol name for the icon and the line of text beside it, shown in this
    // order.
    const QList<std::pair<const char*, const char*>> offers = {
        {"link", "Upload captures and copy share links"},
        {"sparkles", "Run AI actions without your own API key"},
        {"externaldrive", "Keep your captures in cloud storage"},
        {"rectangle.on.rectangle", "Browse uploads in the web Dashboard"},
        {"server.rack", "Use your screenshots in Claude, ChatGPT and other MCP clients"},
    };
    for (const auto& [symbol, title] : offers)
        benefits.append(makeSettingsIconLabelRow(QString::fromLatin1(symbol), QString::fromUtf8(title), accent));
    benefitsGroup_ = new SettingsGroup(QStringLiteral("With Glintframe Cloud"),
                                       SettingsGroupBody::card(stackOf(benefits), 4, 0, 4, 0));

    signedInAccountRow_ = makeSettingsHeaderRow(signedInAvatar_, accountValue_, {}, {dashboardButton_});
    signedInCard_ = makeSettingsCard(signedInAccountRow_);
    signedInCard_->setObjectName(QStringLiteral("account.signedInCard"));

    activityRow_ =
        new SettingsRow(QStringLiteral("Activity"), QStringLiteral("See each cloud AI request from this computer"),
                        nullptr, activityButton_);
    // The meters and the activity row share one card, so they appear and disappear together with
    // the group.
    usageGroup_ = new SettingsGroup(
        QStringLiteral("Usage"),
        SettingsGroupBody::card(
            stackOf({usageMeterRow(QStringLiteral("AI requests"), aiUsage_, aiBar_),
                     usageMeterRow(QStringLiteral("Storage"), storageUsage_, storageBar_), activityRow_}),
            4, 0, 4, 0));
    sharingGroup_ =
        new SettingsGroup(QStringLiteral("Sharing"),
                          SettingsGroupBody::card(stackOf({new SettingsRow(QStringLiteral("Upload links"), std::nullopt,
                                                                           visibilityDetail_, visibilityPopup_)}),
                                                  4, 0, 4, 0));
    sessionGroup_ = new SettingsGroup(
        QStringLiteral("Session"),
        SettingsGroupBody::card(
            stackOf({new SettingsRow(QStringLiteral("This computer"),
                                     QStringLiteral("Signing out stops uploads and cloud AI on this computer"), nullptr,
                                     signOutButton_)}),
            4, 0, 4, 0));
    // The casts give the braced list a single element type, which the loop needs. The list order
    // is the order in the pane; all six are added, and updateState decides which are visible.
    for (QWidget* section :
         {signedOutCard_, static_cast<QWidget*>(benefitsGroup_), signedInCard_, static_cast<QWidget*>(usageGroup_),
          static_cast<QWidget*>(sharingGroup_), static_cast<QWidget*>(sessionGroup_)})
        pane->addArrangedView(section);
}

void CloudAccountView::updateState() {
    // Holding a token is what counts as signed in here; the server is not asked.
    const bool signedIn = CloudAuthManager::sessionToken().has_value();
    signedOutCard_->setVisible(!signedIn);
    benefitsGroup_->setVisible(!signedIn);
    for (QWidget* w : {signedInCard_, static_cast<QWidget*>(usageGroup_), static_cast<QWidget*>(sharingGroup_),
                       static_cast<QWidget*>(sessionGroup_)})
        w->setVisible(signedIn);
    // A session without a stored address still gets a readable heading.
    accountValue_->setText(CloudAuthManager::storedString(QString::fromLatin1(CloudAuthManager::emailKey))
                               .value_or(QStringLiteral("Signed in")));
    signedInAvatar_->reloadImage();
    signedOutAvatar_->reloadImage();
    // Any setting other than the private one counts as public, so the popup has an entry to show
    // for each value.
    const bool isPublic = AppPreferences::cloudShareVisibility() != CloudShareVisibility::privateUpload;
    visibilityPopup_->setCurrentIndex(isPublic ? 0 : 1);
    updateVisibilityDetail(isPublic);
    // Signed out, a running fetch is cancelled and the meters are emptied, so that the next
    // account does not start with the figures of the last one.
    if (!signedIn) {
        usage_.cancel();
        usageLoading_ = false;
        for (SystemLabel* label : {aiUsage_, storageUsage_})
            label->clear();
        for (QProgressBar* bar : {aiBar_, storageBar_}) {
            bar->setValue(0);
            bar->hide();
        }
    }
}

void CloudAccountView::refreshUsage() {
    // A view that is hidden, itself or through a parent, fetches nothing. Inside showEvent Qt
    // already reports the widget as visible, so the call from there gets past this test.
    if (!isVisible() || !CloudAuthManager::sessionToken()) {
        usage_.cancel();
        usageLoading_ = false;
        return;
    }
    for (SystemLabel* label : {aiUsage_, storageUsage_})
        label->setText(QStringLiteral("Loading…"));
    // The bars are shown again here because a failed fetch or a sign-out may have hidden them.
    for (QProgressBar* bar : {aiBar_, storageBar_}) {
        bar->setValue(0);
        bar->show();
    }
    QPointer<CloudAccountView> self(this);
    // Set before the start, since the task may run some way, even to its end, before start
    // returns; set afterwards, the flag could stay true with nothing loading.
    usageLoading_ = true;
    usage_.start([self](CancellationToken token) { return loadUsage(self, token); });
}

// Static, with a guarded pointer in place of this, because the view may be deleted while the task
// waits. After each wait the pointer is tested before anything is touched.
QCoro::Task<> CloudAccountView::loadUsage(QPointer<CloudAccountView> self, CancellationToken token) {
    // Both requests go out together; the answers are shown in a fixed order.
    QCoro::Task<QuotaResponse> quotaRequest = CloudAuthManager::shared().fetchQuota();
    QCoro::Task<CloudStorageUsage> storageRequest = CloudAuthManager::shared().fetchStorageUsage();
    std::optional<QuotaResponse> quota;
    // A failed quota request is not traced; the empty optional leads to "Unavailable" below, and
    // the storage figure is still awaited.
    try {
        QuotaResponse answer = co_await std::move(quotaRequest);
        quota = answer;
    } catch (const std::exception&) {
    }
    // The loading flag is left alone on this way out: the methods that cancel the fetch clear it
    // themselves, and by now it may belong to a newer fetch.
    if (token.isCancelled() || !self)
        co_return;
    if (quota) {
        // The session can end during the wait without this task being cancelled yet; figures of an
        // ended session are not shown.
        if (!CloudAuthManager::sessionToken()) {
            self->usageLoading_ = false;
            co_return;
        }
        self->aiUsage_->setText(quotaText(quota->used, quota->limit));
        // With 500 used of 2,000 the fraction is 0.25 and the bar stands at 250. Use above the
        // limit is held at 1000, and a limit below 1 gives 0 without a division.
        self->aiBar_->setValue(
            quota->limit < 1 ? 0 : int(std::clamp(double(quota->used) / double(quota->limit), 0.0, 1.0) * 1000));
        self->aiBar_->show();
    } else {
        self->aiUsage_->setText(QStringLiteral("Unavailable"));
        self->aiBar_->setValue(0);
        self->aiBar_->hide();
    }
    std::optional<CloudStorageUsage> storage;
    QString failure;
    // The response error has its own handler so that the trace can name the HTTP status; the
    // second handler takes other standard exceptions with just their text.
    try {
        CloudStorageUsage answer = co_await std::move(storageRequest);
        storage = answer;
    } catch (const APIClientResponseError& error) {
        failure =
            QStringLiteral("Cloud storage request returned HTTP %1: %2").arg(error.statusCode()).arg(error.message());
    } catch (const std::exception& error) {
        failure = QStringLiteral("Cloud storage request failed: %1").arg(QString::fromUtf8(error.what()));
    }
    if (token.isCancelled() || !self)
        co_return;
    // Cleared only now, when both requests have been answered or have failed, so a finished quota
    // alone does not end the loading state.
    self->usageLoading_ = false;
    if (storage) {
        if (CloudAuthManager::sessionToken())
            self->showStorageUsage(storage->used_bytes, storage->limit_bytes);
        co_return;
    }
    // The details go to the trace only; the user sees "Unavailable" and no bar.
    debugTrace(QStringLiteral("[Glintframe] AccountSettings: %1").arg(failure));
    self->storageUsage_->setText(QStringLiteral("Unavailable"));
    self->storageBar_->setValue(0);
    self->storageBar_->hide();
}

QString CloudAccountView::storageText(qint64 usedBytes, qint64 limitBytes) {
    const qint64 limit = limitBytes < 1 ? kGiB : limitBytes;
    const QLocale locale;
    // No decimals are shown, so amounts are rounded: 1,879,048,192 bytes, which is 1.75 times
    // 1,024³, reads as "2 GB". Both texts go into one arg call, so the second cannot land inside
    // the first.
    return QStringLiteral("%1 of %2")
        .arg(locale.formattedDataSize(usedBytes, 0, QLocale::DataSizeTraditionalFormat),
             locale.formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat));
}

// Unlike storageText this puts nothing in place of a limit below 1: 5 used with a limit of 0 reads
// "5 of 0 this month".
QString CloudAccountView::quotaText(qint64 used, qint64 limit) {
    const QLocale locale;
    return QStringLiteral("%1 of %2 this month").arg(locale.toString(used), locale.toString(limit));
}

void CloudAccountView::showStorageUsage(qint64 usedBytes, qint64 limitBytes) {
    // The same substitution as in storageText, which gets the raw limit; the two must agree or the
    // bar would contradict the text. With 536,870,912 bytes used and a limit of 0, the text counts
    // against 1 GiB and the bar stands at 500.
    const qint64 limit = limitBytes < 1 ? kGiB : limitBytes;
    storageUsage_->setText(storageText(usedBytes, limitBytes));
    storageBar_->setValue(int(std::clamp(double(usedBytes) / double(limit), 0.0, 1.0) * 1000));
    storageBar_->show();
}

// Called both when the state is read and when the user chooses, so the sentence always follows the
// popup.
void CloudAccountView::updateVisibilityDetail(bool isPublic) {
    visibilityDetail_->setText(isPublic ? QStringLiteral("Anyone with the copied link can view your upload.")
                                        : QStringLiteral("Only you can view it from your dashboard."));
}

void CloudAccountView::shareVisibilityChosen(int index) {
    // An index without an entry yields an empty string, which the test below turns away before the
    // preference is touched.
    const QString raw = visibilityPopup_->itemData(index).toString();
    if (raw != QLatin1String("private") && raw != QLatin1String("link"))
        return;
    const bool isPublic = raw == QLatin1String("link");
    AppPreferences::setCloudShareVisibility(isPublic ? CloudShareVisibility::publicLink
                                                     : CloudShareVisibility::privateUpload);
    updateVisibilityDetail(isPublic);
    // The tracked value is the entry's data string, "link" or "private", not the title the user
    // sees.
    Analytics::track(QStringLiteral("cloud_share_visibility_selected"),
                     {{QStringLiteral("visibility"), raw}, {QStringLiteral("source"), QStringLiteral("settings")}});
}

// This only opens the page. The view changes later, when the notification of a changed sign-in
// state arrives.
void CloudAccountView::signIn() {
    try {
        CloudAuthManager::shared().openSignInPage();
    } catch (const UserFacingError& error) {
        // exec waits in its own event loop until the box is closed, so a box on the stack is
        // enough.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Unable to Sign In"), QStringLiteral("Unable to Sign In"),
                        QMessageBox::Ok, window());
        box.setInformativeText(error.message());
        box.exec();
    }
}

void CloudAccountView::signOut() {
    // Disabled until the sign-out has finished, so a second click cannot start another one.
    signOutButton_->setEnabled(false);
    QPointer<CloudAccountView> self(this);
    // The pointer is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures live in the lambda object, which is gone at the end of
    // this statement, before the wait is over.
    [[maybe_unused]] QCoro::Task<> task = [](QPointer<CloudAccountView> self) -> QCoro::Task<> {
        co_await CloudAuthManager::shared().signOut();
        if (self)
            self->signOutButton_->setEnabled(true);
    }(self);
}

void CloudAccountView::openDashboard() {
    // Without a session the click does nothing.
    if (CloudAuthManager::sessionToken())
        Workspace::openUrl(WebLinks::dashboard());
}

void CloudAccountView::openActivity() {
    if (CloudAuthManager::sessionToken())
        Workspace::openUrl(WebLinks::activityDashboard());
}

void CloudAccountView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The state is read again on each show, since the visibility preference may have changed
    // without a notification to this view. It comes before the fetch, which needs the meters'
    // group in place.
    updateState();
    refreshUsage();
}

void CloudAccountView::hideEvent(QHideEvent* event) {
    // Figures for a hidden view are not worth finishing; the next show starts a new fetch.
    usage_.cancel();
    usageLoading_ = false;
    QWidget::hideEvent(event);
}
