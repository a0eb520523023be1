/*
 * Builds the whole About page in the constructor: a header with the update button, then two cards
 * of clickable rows. Web rows get their address from siteURL when clicked and pass it to
 * Workspace, while the setup guide row calls a static callback that the application supplies. The
 * updater belongs to the view and is started by the first click on the update button.
 */
#include "settings/AboutSettingsView.h"

#include "platform/Appearance.h"
#include "platform/Endpoints.h"
#include "platform/IconSet.h"
#include "platform/Updater.h"
#include "platform/Workspace.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsNavigationRow.h"
#include "ui/SettingsPane.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Puts a page path behind the web site's own path, leaving the other parts of the URL as they are.
// The path must begin with a slash, because the base loses its trailing ones: "/app/" and
// "/changelog" give "/app/changelog", where plain joining would give "/app//changelog". A base of
// "/" becomes empty, so "/" still gives "/".
QUrl siteURL(const QString& path) {
    QUrl url = Endpoints::url(Endpoints::Name::WebSite);
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

// The row comes back with no click action. linkRow connects it to a web page, and the constructor
// connects the setup guide row to its callback.
SettingsNavigationRow* navigationRow(const QString& symbol, const QString& title, const QString& trailingMark) {
    auto* icon = new QLabel;
    icon->setPixmap(IconSet::icon(symbol, Appearance::color(SystemColor::secondaryLabel, false), 14).pixmap(18, 18));
    return new SettingsNavigationRow(icon, title, std::nullopt, {}, trailingMark);
}

QWidget* linkRow(const QString& symbol, const QString& title, const QString& path) {
    auto* row = navigationRow(symbol, title, QStringLiteral("arrow.up.forward"));
    // The path is captured by value because the lambda outlives this call. The URL is built on
    // each click, and using the row as context ends the connection with the row.
    QObject::connect(row, &QAbstractButton::clicked, row, [path] { Workspace::openUrl(siteURL(path)); });
    return row;
}

// Adding a view to the layout makes the box its parent, so the box owns the rows. List order is
// screen order, and with zero spacing the rows touch.
QWidget* stackOf(const QList<QWidget*>& views) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* view : views)
        layout->addWidget(view);
    return box;
}
} // namespace

// An empty version is shown as a dash, but the build is compared with the version as given. So
// "1.2.3" with build "1.2.3" gives "Version 1.2.3", and an empty version with build "7" gives
// "Version - (7)".
QString AboutSettingsView::versionText(const QString& version, const QString& build) {
    const QString shown = version.isEmpty() ? QStringLiteral("-") : version;
    if (build.isEmpty() || build == version)
        return QStringLiteral("Version ") + shown;
    // Passing both values in one arg call fills the places together, so a percent sign inside the
    // version can't be taken for a second placeholder.
    return QStringLiteral("Version %1 (%2)").arg(shown, build);
}

AboutSettingsView::AboutSettingsView(QWidget* parent) : QWidget(parent), updater_(new Updater(this)) {
    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QIcon(QStringLiteral(":/app/AppIcon.svg")).pixmap(96, 96));
    auto* name = new QLabel(QStringLiteral("Glintframe"));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(Appearance::systemFont(22, QFont::Bold));
    // The text is read once, so the application version must be set before this page is created.
    // With no build given, the label shows the version alone.
    auto* version = new QLabel(versionText(QCoreApplication::applicationVersion(), QString()));
    version->setAlignment(Qt::AlignCenter);
    // Plain text keeps Qt from guessing that a version containing markup characters is rich text.
    version->setTextFormat(Qt::PlainText);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    checkButton_ = new QPushButton(QStringLiteral("Check for Updates…"));
    connect(checkButton_, &QPushButton::clicked, this, [this] {
        // Starting waits for the first click, so opening the page starts nothing. The start must
        // come before the check, and the test keeps later clicks from starting a running updater
        // again.
        if (!updater_->hasStarted())
            updater_->start();
        updater_->checkForUpdates();
    });
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setSpacing(6);
    headerLayout->addWidget(icon);
    headerLayout->addWidget(name);
    headerLayout->addWidget(version);
    // The alignment keeps the button at its natural width; without it the layout would stretch it
    // across the header.
    headerLayout->addWidget(checkButton_, 0, Qt::AlignHCenter);

    // The one Help row that stays inside the program: a chevron, not the web arrow.
    setupGuideRow_ =
        navigationRow(QStringLiteral("graduationcap"), QStringLiteral("Setup guide"), QStringLiteral("chevron.right"));
    setupGuideRow_->setObjectName(QStringLiteral("SetupGuideRow"));
    connect(setupGuideRow_, &QAbstractButton::clicked, this, [] {
        // The callback is looked up at click time, so it may be set after the page is built. Until
        // then a click does nothing, whereas calling an empty std::function would throw.
        if (openSetupGuide)
            openSetupGuide();
    });

    auto* pane = new SettingsPane;
    pane->addArrangedView(header);
    // setupGuideRow_ must exist by now, since it goes in as the first row. The report and
    // suggestion rows lead to the same web page on purpose of their shared path.
    pane->addArrangedView(new SettingsGroup(
        QStringLiteral("Help"),
        SettingsGroupBody::card(stackOf({setupGuideRow_,
                                         linkRow(QStringLiteral("list.bullet.rectangle"), QStringLiteral("Changelog"),
                                                 QStringLiteral("/changelog")),
                                         linkRow(QStringLiteral("exclamationmark.bubble"),
                                                 QStringLiteral("Report an issue"), QStringLiteral("/report")),
                                         linkRow(QStringLiteral("lightbulb"), QStringLiteral("Suggest a feature"),
                                                 QStringLiteral("/report"))}),
                                4, 4, 4, 4)));
    pane->addArrangedView(new SettingsGroup(
        QStringLiteral("Glintframe"),
        SettingsGroupBody::card(
            stackOf({linkRow(QStringLiteral("house"), QStringLiteral("Website"), QStringLiteral("/")),
                     linkRow(QStringLiteral("envelope"), QStringLiteral("Contact"), QStringLiteral("/contact"))}),
            4, 4, 4, 4)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
}

// Nothing is deleted by hand: the updater has this view as its parent, and Qt deletes children
// with their parent.
AboutSettingsView::~AboutSettingsView() = default;
