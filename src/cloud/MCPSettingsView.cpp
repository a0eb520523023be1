/*
 * Builds the pane once in the constructor and afterwards changes only the hero card and the Copy
 * button's title. refreshHero turns the presence of a session token into a stored hero action with
 * matching texts; it runs at construction, on the sign-in notification and whenever the pane is
 * shown. The hero button's handler then acts on that stored action instead of reading the session
 * again. Button handlers report to analytics after doing their work, and the Copy title is put
 * back by a coroutine that may outlive the view.
 */
#include "cloud/MCPSettingsView.h"

#include "app/Analytics.h"
#include "app/WebLinks.h"
#include "cloud/CloudAuthManager.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Endpoints.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "ui/PushButton.h"
#include "ui/SettingsBuilders.h"
#include "ui/SettingsCardBox.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsIconBadge.h"
#include "ui/SettingsNavigationRow.h"
#include "ui/SettingsPane.h"
#include "ui/SystemLabel.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

// These strings are sent as the "action" property of the click event, so changing one splits the
// recorded data between two names.
QString MCPSettingsView::rawValue(HeroAction action) {
    return action == HeroAction::signIn ? QStringLiteral("sign_in") : QStringLiteral("manage_connections");
}

// Tries each action against rawValue, so both directions share one spelling. The match is exact:
// "sign_in" gives signIn, while "Sign_In" gives nothing. A new action must also be added to this
// list or it can't be read back.
std::optional<MCPSettingsView::HeroAction> MCPSettingsView::heroActionFromRawValue(const QString& raw) {
    for (HeroAction action : {HeroAction::signIn, HeroAction::manageConnections})
        if (rawValue(action) == raw)
            return action;
    return std::nullopt;
}

QString MCPSettingsView::serverURL() {
    // Joined as plain text, so the endpoint must come without a trailing slash: one ending in "/"
    // would give "//mcp".
    return Endpoints::url(Endpoints::Name::Mcp).toString() + QStringLiteral("/mcp");
}

MCPSettingsView::MCPSettingsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MCPSettingsView"));
    pane_ = new SettingsPane({}, 562, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_);

    // Hero card.
    auto* badge =
        new SettingsIconBadge(QStringLiteral("server.rack"), 40, 10, 17, 20, SymbolWeight::medium, SystemColor::cyan);
    heroTitleLabel_ = new SystemLabel(QStringLiteral("Use your screenshots in AI assistants"), 14, QFont::DemiBold);
    // The detail label and the button start without text; refreshHero fills them at the end of the
    // constructor.
    heroDetailLabel_ = new SystemLabel(QString(), 11, QFont::Normal, SystemColor::secondaryLabel);
    heroDetailLabel_->setObjectName(QStringLiteral("mcp.heroDetail"));
    heroButton_ = new PushButton(QString());
    heroButton_->setObjectName(QStringLiteral("mcp.heroButton"));
    connect(heroButton_, &QPushButton::clicked, this, &MCPSettingsView::heroButtonClicked);
    pane_->stackView()->addWidget(
        makeSettingsCard(makeSettingsHeaderRow(badge, heroTitleLabel_, {heroDetailLabel_}, {heroButton_})));

    // Server address with its Copy button.
    auto* urlRow = new QWidget;
    urlRow->setFixedHeight(40);
    auto* urlLayout = new QHBoxLayout(urlRow);
    urlLayout->setContentsMargins(14, 0, 14, 0);
    urlLayout->setSpacing(12);
    auto* urlLabel = new SystemLabel(serverURL(), 12);
    urlLabel->setObjectName(QStringLiteral("mcp.serverURL"));
    urlLabel->setFont(Appearance::monospacedSystemFont(12));
    urlLabel->setTailTruncation(true);
    urlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With its width hint ignored, a long address can't force the pane wider. The label takes
    // whatever the button leaves and cuts the end of the text.
    urlLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    copyURLButton_ = new QPushButton(QStringLiteral("Copy"));
    copyURLButton_->setObjectName(QStringLiteral("mcp.copy"));
    copyURLButton_->setAccessibleName(QStringLiteral("Copy server URL"));
    // The button keeps to its size hint. When its title changes between "Copy" and "Copied", the
    // stretching label beside it absorbs the difference.
    copyURLButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(copyURLButton_, &QPushButton::clicked, this, &MCPSettingsView::copyServerURL);
    urlLayout->addWidget(urlLabel, 1);
    urlLayout->addWidget(copyURLButton_);
    auto* serverStack = new QWidget;
    auto* serverLayout = new QVBoxLayout(serverStack);
    serverLayout->setContentsMargins(0, 0, 0, 0);
    serverLayout->setSpacing(0);
    auto* serverGroup = new SettingsGroup(
        QStringLiteral("Server URL"), SettingsGroupBody::card(serverStack, 4, 0, 4, 0),
        QStringLiteral("Add this URL as a remote MCP server in Claude, ChatGPT or another client, then sign in to "
                       "approve access."));
    serverGroup->contentStackHost()->addWidget(urlRow);
    pane_->stackView()->addWidget(serverGroup);

    // Help.
    auto* bookBadge =
        new SettingsIconBadge(QStringLiteral("book"), 26, 7, 12, 14, SymbolWeight::medium, SystemColor::cyan);
    auto* guideRow = new SettingsNavigationRow(bookBadge, QStringLiteral("Setup guide"), std::nullopt, {},
                                               QStringLiteral("arrow.up.forward"));
    guideRow->setObjectName(QStringLiteral("mcp.guide"));
    connect(guideRow, &QAbstractButton::clicked, this, &MCPSettingsView::openGuide);
    auto* helpStack = new QWidget;
    auto* helpLayout = new QVBoxLayout(helpStack);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    helpLayout->setSpacing(0);
    auto* helpGroup = new SettingsGroup(QStringLiteral("Help"), SettingsGroupBody::card(helpStack, 4, 0, 4, 0));
    helpGroup->contentStackHost()->addWidget(settingsInsetContainer(guideRow));
    pane_->stackView()->addWidget(helpGroup);

    // Must come after the hero label and button are created, since it writes to both without a
    // null check.
    refreshHero();
    QPointer<MCPSettingsView> self(this);
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(CloudAuthManager::authDidChangeNotification),
                                                    this, [self](const Notification&) {
                                                        // The callback holds a guarded pointer, so a
                                                        // notification that arrives once the view is gone
                                                        // does nothing.
                                                        if (self)
                                                            self->refreshHero();
                                                    });
}

// Passing an empty function brings the message box back.
void MCPSettingsView::setAlertPresenterForTesting(std::function<void(const QString&, const QString&)> presenter) {
    alertPresenter_ = std::move(presenter);
}

void MCPSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reads the session again on each show, so the card is right even if the token changed without
    // a notification reaching this view.
    refreshHero();
}

void MCPSettingsView::refreshHero() {
    // The presence of a token alone decides. Each branch sets action, texts and prominence
    // together, so that the button does what its title says.
    if (!CloudAuthManager::sessionToken()) {
        heroAction_ = HeroAction::signIn;
        heroDetailLabel_->setText(QStringLiteral("Sign in to connect Claude, ChatGPT and more."));
        heroButton_->setText(QStringLiteral("Sign In"));
        heroButton_->setProminent(true);
    } else {
        heroAction_ = HeroAction::manageConnections;
        heroDetailLabel_->setText(QStringLiteral("Search and read your cloud screenshots from AI clients."));
        heroButton_->setText(QStringLiteral("Connections"));
        heroButton_->setProminent(false);
    }
}

void MCPSettingsView::heroButtonClicked() {
    // Copied first because heroAction_ can change while this runs: the message box spins an event
    // loop in which a sign-in notification may call refreshHero. The event must name the action
    // that was clicked.
    const HeroAction action = heroAction_;
    if (action == HeroAction::signIn) {
        try {
            CloudAuthManager::shared().openSignInPage();
        } catch (const UserFacingError& error) {
            // Only a UserFacingError is turned into an alert; another exception type would leave
            // this handler, and the event below would not be sent.
            if (alertPresenter_)
                alertPresenter_(QStringLiteral("Unable to Sign In"), error.message());
            else
                QMessageBox::information(window(), QStringLiteral("Unable to Sign In"), error.message());
        }
    } else {
        Workspace::openUrl(WebLinks::mcpDashboard());
    }
    // Sent after a failed sign-in start too, so it counts clicks and not successes. With the
    // default alert it goes out once the user has closed the box.
    Analytics::track(QStringLiteral("mcp_settings_action_clicked"), {{QStringLiteral("action"), rawValue(action)}});
}

void MCPSettingsView::copyServerURL() {
    Clipboard::shared().setText(serverURL());
    copyURLButton_->setText(QStringLiteral("Copied"));
    Analytics::track(QStringLiteral("mcp_setup_copied"), {{QStringLiteral("item"), QStringLiteral("server_url")}});
    QPointer<MCPSettingsView> self(this);
    // The coroutine gets a guarded pointer instead of this, since the view can be destroyed during
    // the wait.
    copyResetTask_.start([self](CancellationToken token) { return resetCopyTitle(self, token); });
}

QCoro::Task<> MCPSettingsView::resetCopyTitle(QPointer<MCPSettingsView> self, CancellationToken token) {
    const bool finished = co_await Clock::shared().sleep(copyResetMs, token);
    // Checked after the wait because the view may have gone during it. An interrupted or cancelled
    // wait leaves the title alone; a full one restores "Copy" after 1600 ms, or 1.6 seconds.
    if (!finished || token.isCancelled() || !self)
        co_return;
    self->copyURLButton_->setText(QStringLiteral("Copy"));
}

void MCPSettingsView::openGuide() {
    Workspace::openUrl(WebLinks::mcpDocs());
    Analytics::track(QStringLiteral("mcp_setup_guide_opened"));
}
