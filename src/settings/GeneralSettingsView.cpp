/*
 * Builds the General settings page and turns changes made on it into stored preferences, a login
 * item call or work on the history. The constructor lays out the controls, fills them through
 * refreshControls and connects them to signals that Qt emits for user input but not for setChecked
 * or setCurrentIndex, so filling them stores nothing. The history pointer is static and may be
 * null, so retentionChanged and clearHistory test it, then finish in a callback given to
 * whenFinished.
 */
#include "settings/GeneralSettingsView.h"

#include "core/Analytics.h"
#include "core/AppPreferences.h"
#include "history/HistoryNotifications.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "platform/Clock.h"
#include "platform/FutureWatch.h"
#include "platform/LoginItem.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsConfirmation.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString retentionTitle(HistoryRetention retention) {
    switch (retention) {
    case HistoryRetention::oneDay:
        return QStringLiteral("1 day");
    case HistoryRetention::sevenDays:
        return QStringLiteral("7 days");
    case HistoryRetention::thirtyDays:
        return QStringLiteral("30 days");
    case HistoryRetention::forever:
        return QStringLiteral("Forever");
    }
    return {};
}

// The check box has no text of its own because the title stands in its row, so the accessible name
// is what a screen reader can announce.
QCheckBox* makeSwitch(const QString& accessibleName) {
    auto* toggle = new QCheckBox;
    toggle->setAccessibleName(accessibleName);
    return toggle;
}

// Stacks the rows without gaps into one card. They arrive without a parent and the layout makes
// the stack their parent, so a row must not be put into two groups.
SettingsGroup* makeGroup(const QString& title, const QList<SettingsRow*>& rows,
                         const std::optional<QString>& footnote = std::nullopt) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (SettingsRow* row : rows)
        layout->addWidget(row);
    return new SettingsGroup(title, SettingsGroupBody::card(stack, 4, 0, 4, 0), footnote);
}

// Writes straight to the user defaults. refreshControls reads the switches back through the
// AppPreferences getters, so a key used here must be the one its getter reads.
void storeBool(const char* key, bool value) {
    UserDefaults::standard().setValue(QString::fromLatin1(key), value);
}
} // namespace

GeneralSettingsView::GeneralSettingsView(QWidget* parent) : QWidget(parent) {
    loginSwitch_ = makeSwitch(QStringLiteral("Launch Glintframe at login"));
    historySwitch_ = makeSwitch(QStringLiteral("Confirm before deleting history items"));
    editorSwitch_ = makeSwitch(QStringLiteral("Confirm before discarding editor screenshots"));
    analyticsSwitch_ = makeSwitch(QStringLiteral("Share anonymous usage data"));
    retentionPopup_ = new QComboBox;
    retentionPopup_->setAccessibleName(QStringLiteral("Keep screenshots for"));
    retentionPopup_->setFixedWidth(200);
    // The raw value travels as item data, and later lookups go by it, so a title can be reworded
    // without touching the stored preference.
    for (HistoryRetention retention : allCases<HistoryRetention>())
        retentionPopup_->addItem(retentionTitle(retention), rawValue(retention));
    clearHistoryButton_ = new QPushButton(QStringLiteral("Clear History…"));

    auto* pane = new SettingsPane;
    pane->addArrangedView(makeGroup(
        QStringLiteral("Startup"),
        {new SettingsRow(QStringLiteral("Launch at login"),
                         QStringLiteral("Open Glintframe automatically when you log in"), nullptr, loginSwitch_)}));
    pane->addArrangedView(makeGroup(
        QStringLiteral("Screenshot History"),
        {new SettingsRow(QStringLiteral("Keep screenshots for"),
                         QStringLiteral("Older images are removed, details are kept"), nullptr, retentionPopup_),
         new SettingsRow(QStringLiteral("Clear history"),
                         QStringLiteral("Remove all screenshots, details, and AI results"), nullptr,
                         clearHistoryButton_)},
        QStringLiteral("Exported files and AI chats are not affected.")));
    pane->addArrangedView(makeGroup(
        QStringLiteral("Confirmations"),
        {new SettingsRow(QStringLiteral("Confirm history deletion"),
                         QStringLiteral("Ask before deleting items from history"), nullptr, historySwitch_),
         new SettingsRow(QStringLiteral("Confirm editor discard"),
                         QStringLiteral("Ask before discarding unsaved editor screenshots"), nullptr, editorSwitch_)}));
    pane->addArrangedView(makeGroup(
        QStringLiteral("Privacy"),
        {new SettingsRow(QStringLiteral("Share anonymous usage data"), std::nullopt, nullptr, analyticsSwitch_)},
        QStringLiteral("Help improve Glintframe by sending anonymous usage and diagnostic data. No screenshot "
                       "contents or personal keys are ever shared.")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);

    refreshControls();
    connect(loginSwitch_, &QCheckBox::clicked, this, &GeneralSettingsView::setLaunchAtLogin);
    connect(historySwitch_, &QCheckBox::clicked, this,
            [](bool on) { storeBool(AppPreferences::historyDeleteConfirmationEnabledKey, on); });
    connect(editorSwitch_, &QCheckBox::clicked, this,
            [](bool on) { storeBool(AppPreferences::screenshotEditorDeleteConfirmationEnabledKey, on); });
    connect(analyticsSwitch_, &QCheckBox::clicked, this, [](bool on) {
        storeBool(AppPreferences::anonymousAnalyticsEnabledKey, on);
        // Events and traces read the setting each time, so turning it off stops them at once.
        if (on)
            Analytics::configure();
    });
    connect(retentionPopup_, &QComboBox::activated, this, &GeneralSettingsView::retentionChanged);
    connect(clearHistoryButton_, &QPushButton::clicked, this, &GeneralSettingsView::clearHistory);
}

// Reads the stored state afresh, so it can be called again after a change made elsewhere. The
// login switch follows the login item itself, not a preference.
void GeneralSettingsView::refreshControls() {
    loginSwitch_->setChecked(LoginItem::isEnabled());
    historySwitch_->setChecked(AppPreferences::historyDeleteConfirmationEnabled());
    editorSwitch_->setChecked(AppPreferences::screenshotEditorDeleteConfirmationEnabled());
    analyticsSwitch_->setChecked(AppPreferences::anonymousAnalyticsEnabled());
    const int index = retentionPopup_->findData(rawValue(AppPreferences::historyImageRetention()));
    // findData gives -1 when no entry holds the stored value. The first entry is shown then
    // instead of a blank popup, and the preference stays as it is.
    retentionPopup_->setCurrentIndex(index < 0 ? 0 : index);
}

// Shows the wanted state, then tries to set it. On failure the switch goes back to what the login
// item reports, which need not be the opposite of what was asked.
void GeneralSettingsView::setLaunchAtLogin(bool enabled) {
    loginSwitch_->setChecked(enabled);
    if (!LoginItem::setEnabled(enabled))
        loginSwitch_->setChecked(LoginItem::isEnabled());
}

// Stores a newly picked retention and has the history apply it. A shorter one needs consent first,
// since older images go at once.
void GeneralSettingsView::retentionChanged(int index) {
    const auto chosen = fromRawValue<HistoryRetention>(retentionPopup_->itemData(index).toString());
    const HistoryRetention stored = AppPreferences::historyImageRetention();
    // activated also fires when the current entry is picked again; that must not prompt, track or
    // start work.
    if (!chosen || *chosen == stored)
        return;
    // The enumerators' integer values serve as the order of length, so a new retention needs a
    // value that fits it. With such values, going from 30 days to 7 asks “Keep Screenshots for 7
    // days?”, while going from 7 to 30 skips the question.
    if (int(*chosen) < int(stored)) {
        const QString title = retentionTitle(*chosen);
        const QString message = QStringLiteral("Keep Screenshots for %1?").arg(title);
        const QString informative = QStringLiteral("Screenshot images older than %1 will be removed now. Details, AI "
                                                   "results, and recognized text are kept.")
                                        .arg(title.toLower());
        if (!SettingsConfirmation::ask(this, message, informative, QStringLiteral("Remove Older Images"))) {
            // The popup already shows the refused choice, so it has to be set back to the stored
            // one.
            retentionPopup_->setCurrentIndex(retentionPopup_->findData(rawValue(stored)));
            return;
        }
    }
    // Stored before the history is looked at, so the choice holds even when there is no history to
    // apply it to.
    AppPreferences::setHistoryImageRetention(*chosen);
    Analytics::track(QStringLiteral("history retention changed"), {{QStringLiteral("retention"), rawValue(*chosen)}});
    auto announce = [] {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(HistoryNotifications::historyDidChange));
    };
    if (!history) {
        announce();
        return;
    }
    // Thousands of old images may go: on the history's worker. A failure is left to the next opening of
    // the history, which applies the retention again.
    whenFinished(history->applyImageRetention(Clock::shared().now(), *chosen), this,
                 [announce](const QString&) { announce(); });
}

// A refusal leaves everything untouched. The time handed to clearAll is read after the answer, so
// captures made while the question was open count as present.
void GeneralSettingsView::clearHistory() {
    const QString message = QStringLiteral("Clear All History?");
    const QString informative = QStringLiteral("This removes all cached screenshots, capture details, recognized "
                                               "text, and AI action results. Exported files and AI chats are not "
                                               "affected.");
    if (!SettingsConfirmation::ask(this, message, informative, QStringLiteral("Clear History")))
        return;
    if (!history) {
        QMessageBox::warning(this, QStringLiteral("Couldn't clear the history"),
                             QStringLiteral("The history is not available."));
        return;
    }
    // What is in the history now goes, on the history's worker; a capture taken meanwhile stays. The
    // button waits for the end, so a second click cannot start another clear of the same captures.
    clearHistoryButton_->setEnabled(false);
    whenFinished(history->clearAll(Clock::shared().now()), this, [this](const QString& error) {
        // Done on success and failure alike, and before the message box, which blocks here until
        // it is dismissed. An empty error string means success.
        clearHistoryButton_->setEnabled(true);
        if (!error.isEmpty())
            QMessageBox::warning(this, QStringLiteral("Couldn't clear the history"), error);
    });
}
