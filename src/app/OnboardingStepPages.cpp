/*
 * Builds the widget tree of one onboarding step from the permissions, shortcuts, provider settings
 * and milestones found at the time of the call. A switch picks the step's page function, which
 * fills a vertical stack with a header, cards and buttons and returns its root widget without a
 * parent, so the caller has to adopt it. Badges, buttons and check marks are settled while
 * building, so a later change of state shows after a new build. Buttons reach the controller
 * through guarded pointers, and the provider page also hands its key field back for the controller
 * to read.
 */
#include "app/OnboardingStepPages.h"

#include "ai/providers/AIProviderID.h"
#include "app/OnboardingWindowController.h"
#include "core/Hotkeys.h"
#include "platform/Appearance.h"
#include "platform/CapturePermission.h"
#include "platform/InputSynth.h"
#include "platform/UserDefaults.h"
#include "settings/ShortcutRecorderControl.h"
#include "ui/PushButton.h"
#include "ui/SettingsBuilders.h"
#include "ui/SettingsCardBox.h"
#include "ui/SettingsIconBadge.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <optional>

namespace {

using Controller = OnboardingWindowController;

// The page stack: cards and views marked full-width span the page; the rest keep their width, centred.
class PageStack {
public:
    // The page has no parent and outlives this helper, which goes out of scope when the page
    // function returns. Whoever receives the page must give it a parent or delete it.
    PageStack() : page(new QWidget), layout(new QVBoxLayout(page)) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
    }
    // The cast recognises a card by its type. A plain widget that wraps cards does not match, so
    // the result of rowsStack has to be added with fullWidth set.
    void add(QWidget* view, bool fullWidth = false) {
        if (fullWidth || qobject_cast<SettingsCardBox*>(view))
            layout->addWidget(view);
        else
            layout->addWidget(view, 0, Qt::AlignHCenter);
    }
    // Sets the whole gap, not an extra one: the layout still puts its own 8 between the widgets on
    // either side, so space(14) adds 6 and the gap comes to 14. A value below the layout's spacing
    // would ask for a negative spacer.
    void space(int points) { layout->addSpacing(points - layout->spacing()); }
    QWidget* page;
    QVBoxLayout* layout;
};

SystemLabel* bodyLabel(const QString& text) {
    auto* label = new SystemLabel(text, 13, QFont::Normal, SystemColor::secondaryLabel);
    label->setAlignment(Qt::AlignHCenter);
    // Fits the room a page has: the window is 620 wide with 48 kept free on both sides, which
    // leaves 524.
    label->setPreferredMaxWidth(440);
    return label;
}

QWidget* textBlock(const QString& title, const QString& detail, int detailMaxWidth = 300) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(new SystemLabel(title, 13, QFont::DemiBold));
    auto* d = new SystemLabel(detail, 12, QFont::Normal, SystemColor::secondaryLabel);
    d->setPreferredMaxWidth(detailMaxWidth);
    // Every block uses this same name, so a search for it has to start from the row in question.
    d->setObjectName(QStringLiteral("detail"));
    l->addWidget(d);
    return w;
}

// The common top of the pages after the welcome page, which builds its own around the application
// icon.
void addHeader(PageStack& stack, const QString& symbol, const DynamicColor& tint, const QString& title,
               const QString& body) {
    auto* badge = new SettingsIconBadge(symbol, 52, 14, 24, 28, SymbolWeight::medium, tint);
    stack.add(badge);
    stack.space(14);
    auto* titleLabel = new SystemLabel(title, 22, QFont::DemiBold);
    titleLabel->setAlignment(Qt::AlignHCenter);
    // The welcome page gives its title the same name, so the heading is found in one way whatever
    // the step.
    titleLabel->setObjectName(QStringLiteral("onboarding.title"));
    stack.add(titleLabel);
    stack.add(bodyLabel(body));
}

// Stands where a row would otherwise have a button, once there is nothing left to press. The text
// goes into the object name: "Allowed" gives "status:Allowed".
QWidget* statusBadge(const QString& text) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("status:") + text);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    auto* icon =
        new SymbolView(QStringLiteral("checkmark.circle.fill"), 12.5, SymbolWeight::regular, SystemColor::green);
    // Pinned to its natural size, so the layout gives spare room to the text and not to the
    // symbol.
    icon->setFixedSize(icon->sizeHint());
    l->addWidget(icon);
    l->addWidget(new SystemLabel(text, 12.5, QFont::Medium, SystemColor::green));
    return w;
}

// The title doubles as the object name, so rewording a button also changes the name it is found
// by. An action may make the controller render again; that hides the page holding this button and
// deletes it later, once the click has returned.
PushButton* pageButton(const QString& title, bool prominent, std::function<void()> action) {
    auto* b = new PushButton(title, prominent);
    b->setObjectName(title);
    QObject::connect(b, &QPushButton::clicked, b, [action] { action(); });
    return b;
}

// badge, text, spacer, accessory; inside a card's stack.
QWidget* cardRow(const QString& symbol, const QString& title, const QString& detail, QWidget* accessory,
                 std::optional<int> detailWidth = std::nullopt) {
    // When detailWidth is not given the explanation wraps at 300 beside an accessory and at 440
    // without one. The provider page replaces the object name set here with one of its own.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("row:") + title);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(14, 12, 14, 12);
    l->setSpacing(12);
    l->addWidget(new SettingsIconBadge(symbol, 30, 8, 14, 16, SymbolWeight::medium, SystemColor::controlAccent), 0,
                 Qt::AlignVCenter);
    // A row without an accessory gives its explanation the room the accessory would take: on the
    // provider step a second line of the OpenRouter row did not fit the window and was cut through.
    l->addWidget(textBlock(title, detail, detailWidth.value_or(accessory ? 300 : 440)), 0, Qt::AlignVCenter);
    // The stretch takes the free width and so pushes the accessory to the right edge of the card.
    l->addStretch(1);
    if (accessory) {
        // Keeps a button or badge at its natural size however tall the explanation beside it
        // grows.
        accessory->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        l->addWidget(accessory, 0, Qt::AlignVCenter);
    }
    return row;
}

// Groups cards with a gap of 10 between them. The object name does not widen anything by itself:
// the cards span the page because the callers pass true to PageStack::add.
QWidget* rowsStack(const QList<QWidget*>& cards) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("onboarding.fullWidth"));
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    for (QWidget* c : cards)
        l->addWidget(c);
    return w;
}

// Adding the views to the layout makes the new row their parent, so they are freed together with
// it.
QWidget* hbox(const QList<QWidget*>& views, int spacing) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* v : views)
        l->addWidget(v);
    return w;
}

QWidget* tipRow(const QString& symbol, const QString& text) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(14, 9, 14, 9);
    l->setSpacing(10);
    auto* icon = new SymbolView(symbol, 13, SymbolWeight::regular, SystemColor::secondaryLabel);
    // A fixed column of 20 lines up the texts of neighbouring rows, whatever the width of their
    // symbols.
    icon->setFixedSize(20, icon->sizeHint().height());
    l->addWidget(icon, 0, Qt::AlignVCenter);
    auto* label = new SystemLabel(text, 12.5);
    label->setWordWrap(true);
    // The label takes the rest of the row, which gives its wrapped text a width to wrap in.
    l->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

QWidget* checkRow(const QString& title, bool done) {
    auto* row = new QWidget;
    // The state is part of the name: a finished first row is "check:Take a capture:done", an open
    // one ends in ":open".
    row->setObjectName(QStringLiteral("check:") + title + (done ? QStringLiteral(":done") : QStringLiteral(":open")));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(14, 10, 14, 10);
    l->setSpacing(10);
    auto* icon = new SymbolView(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 14,
                                SymbolWeight::regular,
                                done ? DynamicColor(SystemColor::green) : DynamicColor(SystemColor::tertiaryLabel));
    icon->setFixedSize(icon->sizeHint());
    // Symbol and colour alone say nothing to a screen reader, so the state is given in words too.
    icon->setAccessibleName(done ? QStringLiteral("Done") : QStringLiteral("Not done"));
    l->addWidget(icon);
    l->addWidget(new SystemLabel(title, 13, QFont::Normal, done ? SystemColor::secondaryLabel : SystemColor::label), 1);
    return row;
}

// Shows a shortcut as text without a way to change it; the shortcut page uses recorders for that.
// The fixed size policy keeps the card close around its label.
QWidget* shortcutPill(const QString& text) {
    auto* label = new SystemLabel(text, 20, QFont::Medium);
    auto* card = new SettingsCardBox;
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 8, 16, 8);
    l->addWidget(label);
    card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    card->setObjectName(QStringLiteral("shortcutPill"));
    return card;
}

// Gives the stored shortcut in readable form, or the text in none when nothing is set for that
// name, so the pill is not left blank.
QString shortcutText(const char* name, const QString& none) {
    const auto s = Hotkeys::shortcut(QString::fromLatin1(name));
    return s ? KeyCodeMap::displayString(*s) : none;
}

QWidget* welcomePage(Controller&) {
    PageStack stack;
    auto* icon = new QLabel;
    QIcon appIcon = QApplication::windowIcon();
    // Without an icon set on the application the pixmap would be empty and leave a hole of 84 by
    // 84 at the top, so the bundled image steps in.
    if (appIcon.isNull())
        appIcon = QIcon(QStringLiteral(":/app/AppIcon.svg"));
    icon->setPixmap(appIcon.pixmap(84, 84));
    icon->setFixedSize(84, 84);
    stack.add(icon);
    stack.space(16);
    auto* title = new SystemLabel(QStringLiteral("Welcome to Glintframe"), 22, QFont::DemiBold);
    title->setObjectName(QStringLiteral("onboarding.title"));
    stack.add(title);
    stack.add(bodyLabel(QStringLiteral("Turn anything on your screen into text, answers, and actions in a few "
                                       "keystrokes.")));
    stack.space(28);
    auto* features = new QWidget;
    auto* fl = new QVBoxLayout(features);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(14);
    // These strings are read as Latin-1 below, so they have to stay plain ASCII: an ellipsis
    // character or a curly quote would come out garbled.
    const struct {
        const char *symbol, *title, *detail;
    } rows[] = {
        {"camera.viewfinder", "Capture", "Select any region, window, or scrolling page."},
        {"sparkles", "Act", "Run AI actions like extract text, explain, or translate."},
        {"text.insert", "Insert", "Paste the result right where you were typing."},
    };
    for (const auto& r : rows) {
        auto* badge = new SettingsIconBadge(QString::fromLatin1(r.symbol), 34, 9, 15, 18, SymbolWeight::medium,
                                            SystemColor::controlAccent);
        auto* row = hbox({badge, textBlock(QString::fromLatin1(r.title), QString::fromLatin1(r.detail))}, 12);
        fl->addWidget(row);
    }
    stack.add(features);
    return stack.page;
}

// Works out the accessory of both rows from the current permissions. The controller's fingerprint
// for this step reads the same three values, and a change in one of them gets the page rebuilt.
QWidget* permissionsPage(Controller& c) {
    PageStack stack;
    addHeader(stack, QStringLiteral("lock.shield"), SystemColor::controlAccent, QStringLiteral("Allow permissions"),
              QStringLiteral("Glintframe needs these permissions to capture your screen and insert results. Nothing "
                             "leaves this computer without an action you choose."));
    stack.space(24);
    const bool screen = CapturePermission::preflight();
    // Set by grantScreenRecordingTapped on the first press. Together with the permission it gives
    // three cases: allowed shows a badge, not yet asked shows "Allow…", and asked but still
    // refused shows the reason with "Quit & Reopen".
    const bool requested =
        UserDefaults::standard().boolValue(QString::fromLatin1(OnboardingProgress::screenRecordingRequestedKey));
    QPointer<Controller> ctl(&c);
    QWidget* screenAccessory;
    QString screenDetail = QStringLiteral("Required to capture regions and windows.");
    if (screen) {
        screenAccessory = statusBadge(QStringLiteral("Allowed"));
    } else if (!requested) {
        screenAccessory = pageButton(QStringLiteral("Allow…"), true, [ctl] {
            if (ctl)
                ctl->grantScreenRecordingTapped();
        });
    } else {
        screenDetail = CapturePermission::refusalExplanation();
        screenAccessory = pageButton(QStringLiteral("Quit & Reopen"), true, [ctl] {
            if (ctl)
                ctl->relaunchTapped();
        });
    }
    // Prominent only once screen recording is allowed. Until then the screen recording row has the
    // prominent button, so the page never stresses two at once.
    QWidget* accessibilityAccessory = InputSynth::isTrusted()
                                          ? statusBadge(QStringLiteral("Allowed"))
                                          : static_cast<QWidget*>(pageButton(QStringLiteral("Allow…"), screen, [ctl] {
                                                if (ctl)
                                                    ctl->grantAccessibilityTapped();
                                            }));
    auto* card = makeSettingsCardStack(
        {cardRow(QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("Screen Recording"), screenDetail,
                 screenAccessory),
         cardRow(QStringLiteral("accessibility"), QStringLiteral("Accessibility"),
                 QStringLiteral("Optional. Lets Insert paste results into the app you were using."),
                 accessibilityAccessory)});
    stack.add(rowsStack({card}), true);
    // Explains the disabled Continue button: updateButtonBar makes the same check for this step.
    if (!screen) {
        stack.space(12);
        stack.add(new SystemLabel(QStringLiteral("Screen Recording is required to continue."), 11, QFont::Normal,
                                  SystemColor::secondaryLabel));
    }
    return stack.page;
}

// The fingerprint for this step holds nothing but the step's name, so a refresh leaves the page
// standing and does not replace a recorder while a key is being recorded.
QWidget* shortcutPage(Controller&) {
    PageStack stack;
    addHeader(stack, QStringLiteral("keyboard"), SystemColor::controlAccent, QStringLiteral("Your capture shortcuts"),
              QStringLiteral("Press them anywhere to start a capture. Glintframe also lives in your system tray."));
    stack.space(22);
    // The same recorder as in Settings: the user can change a key here and it is stored at once.
    auto pill = [](const char* name) {
        // Each recorder works on the shortcut stored under the name it is given, so the page needs
        // no save button and no call to the controller.
        auto* recorder = new ShortcutRecorderControl(QString::fromLatin1(name), false);
        recorder->setObjectName(QStringLiteral("shortcut:") + QString::fromLatin1(name));
        return recorder;
    };
    // The recorder (pill, reset arrow) is wider than a button: the explanations wrap in the room left.
    constexpr int detailWidth = 220;
    auto* card = makeSettingsCardStack({cardRow(QStringLiteral("camera.viewfinder"), QStringLiteral("Capture"),
                                                QStringLiteral("Select a region to annotate, copy, save, or share."),
                                                pill(Hotkeys::capture), detailWidth),
                                        cardRow(QStringLiteral("sparkles"), QStringLiteral("Intelligent Capture"),
                                                QStringLiteral("Select an area and ask AI about it right away."),
                                                pill(Hotkeys::intelligentCapture), detailWidth)});
    stack.add(rowsStack({card}), true);
    stack.space(10);
    stack.add(makeSettingsCardStack(
        {tipRow(QStringLiteral("menubar.arrow.up.rectangle"),
                QStringLiteral("Find capture, chat, and history in the system tray.")),
         tipRow(QStringLiteral("keyboard"), QStringLiteral("In the overlay, Space copies, Return confirms, and Esc "
                                                           "cancels."))}));
    return stack.page;
}

// Makes one card for each provider in the table. The field pointer is written only when the
// OpenRouter card needs its key row; otherwise it keeps the null that build put there.
QWidget* aiProviderPage(Controller& c, QLineEdit** openRouterField) {
    PageStack stack;
    addHeader(stack, QStringLiteral("cpu"), SystemColor::controlAccent, QStringLiteral("Choose your AI"),
              QStringLiteral("Pick how Glintframe runs AI actions. You can change this anytime in Settings."));
    stack.space(22);
    QPointer<Controller> ctl(&c);
    // Read once for the whole page, so at most one card can carry the "Default" badge.
    const AIProviderID active = AIProviders::activeProvider();
    // The controller's fingerprint names the same three providers. One added here has to be added
    // there as well, or its card would not follow changes in its state.
    const struct {
        AIProviderID id;
        const char *symbol, *title, *detail;
    } providers[] = {
        {AIProviderID::glintframe, "cloud.fill", "Glintframe Cloud",
         "Managed by the Glintframe team; sign in with Google to start."},
        {AIProviderID::chatgpt, "message.fill", "ChatGPT", "Use your ChatGPT subscription through the Codex CLI."},
        {AIProviderID::openrouter, "network", "OpenRouter",
         "Bring your own OpenRouter key. Requests go directly to OpenRouter."},
    };
    QList<QWidget*> cards;
    for (const auto& p : providers) {
        QWidget* accessory = nullptr;
        QWidget* keyRow = nullptr;
        // Captured by value in the "Use" handler, since the table is local and gone by the time
        // the button is pressed.
        const QString raw = AIProviders::rawValue(p.id);
        // Both conditions are needed: a provider that is configured but switched off falls through
        // to its setup control. ChatGPT in that state shows "Set Up…" again, not "Use".
        if (AIProviders::isConfigured(p.id) && AIProviders::isEnabled(p.id)) {
            if (p.id == active)
                accessory = statusBadge(QStringLiteral("Default"));
            else
                accessory = pageButton(QStringLiteral("Use"), false, [ctl, raw] {
                    if (ctl)
                        ctl->useProviderTapped(raw);
                });
        } else if (p.id == AIProviderID::chatgpt) {
            accessory = pageButton(QStringLiteral("Set Up…"), false, [ctl] {
                if (ctl)
                    ctl->chatGPTSetupTapped();
            });
        } else if (p.id == AIProviderID::glintframe) {
            accessory = pageButton(QStringLiteral("Sign In"), true, [ctl] {
                if (ctl)
                    ctl->cloudSignInTapped();
            });
        } else {
            // With the other two handled above, this branch is OpenRouter's. A further provider in
            // the table would land here too and needs a branch of its own before this one.
            auto* field = new QLineEdit;
            field->setObjectName(QStringLiteral("openRouterField"));
            // The key is masked on the screen while it is typed or pasted.
            field->setEchoMode(QLineEdit::Password);
            field->setPlaceholderText(QStringLiteral("sk-or-v1-…"));
            field->setFont(Appearance::monospacedSystemFont(12));
            // Return does the same as the Save button. The controller's event filter leaves the
            // key alone while a text field has the focus, so it does not also move on to the next
            // step.
            QObject::connect(field, &QLineEdit::returnPressed, field, [ctl] {
                if (ctl)
                    ctl->saveOpenRouterKeyTapped();
            });
            *openRouterField = field;
            // The key field gets a row below the text instead of the accessory's place. The
            // accessory stays null, so the explanation above may use the width of 440.
            keyRow = new QWidget;
            auto* kl = new QHBoxLayout(keyRow);
            // No top margin: the row above already ends with 12 of its own.
            kl->setContentsMargins(14, 0, 14, 14);
            kl->setSpacing(8);
            kl->addWidget(field, 1);
            kl->addWidget(pageButton(QStringLiteral("Get Key"), false, [ctl] {
                if (ctl)
                    ctl->openOpenRouterKeysTapped();
            }));
            kl->addWidget(pageButton(QStringLiteral("Save"), false, [ctl] {
                if (ctl)
                    ctl->saveOpenRouterKeyTapped();
            }));
        }
        QList<QWidget*> rows{cardRow(QString::fromLatin1(p.symbol), QString::fromLatin1(p.title),
                                     QString::fromLatin1(p.detail), accessory)};
        // Replaces the name cardRow gave. The raw value stays the same when the visible title is
        // reworded.
        rows.first()->setObjectName(QStringLiteral("provider:") + raw);
        if (keyRow)
            rows.append(keyRow);
        cards.append(makeSettingsCardStack(rows));
    }
    stack.add(rowsStack(cards), true);
    return stack.page;
}

// Comes in two forms, before and after the first capture. The milestones are read once into a set,
// so the header, the buttons and the check list agree with each other.
QWidget* tryItPage(Controller& c) {
    PageStack stack;
    const auto reached = OnboardingProgress::reachedMilestones();
    const bool captured = reached.contains(OnboardingMilestone::firstCapture);
    if (captured)
        addHeader(stack, QStringLiteral("checkmark.seal.fill"), SystemColor::green, QStringLiteral("You're all set"),
                  QStringLiteral("Nice work. Keep going with an AI action, or finish and start using Glintframe."));
    else
        addHeader(stack, QStringLiteral("hand.tap"), SystemColor::controlAccent,
                  QStringLiteral("Try your first capture"),
                  QStringLiteral("Press your shortcut or click Capture Now, then select any part of the screen."));
    stack.space(22);
    QPointer<Controller> ctl(&c);
    // The stress on this button goes once a capture has been taken; by then the bar below offers
    // "Finish".
    auto* captureNow = pageButton(QStringLiteral("Capture Now"), !captured, [ctl] {
        if (ctl)
            ctl->captureNowTapped();
    });
    auto* intelligent = pageButton(QStringLiteral("Try Intelligent Capture"), false, [ctl] {
        if (ctl)
            ctl->intelligentCaptureTapped();
    });
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(14);
    // Read when the page is built, so going back and changing the shortcut shows here on the next
    // visit.
    rl->addWidget(shortcutPill(shortcutText(Hotkeys::capture, QStringLiteral("Not set"))), 0, Qt::AlignVCenter);
    rl->addWidget(captureNow, 0, Qt::AlignVCenter);
    rl->addWidget(intelligent, 0, Qt::AlignVCenter);
    stack.add(row);
    stack.space(22);
    stack.add(makeSettingsCardStack({checkRow(QStringLiteral("Take a capture"), captured),
                                     checkRow(QStringLiteral("Run an AI action from the rail"),
                                              reached.contains(OnboardingMilestone::firstAIAction)),
                                     checkRow(QStringLiteral("Insert a result into another app"),
                                              reached.contains(OnboardingMilestone::firstInsert))}));
    return stack.page;
}

} // namespace

namespace OnboardingStepPages {

// The result is never null and has no parent. openRouterField must point to a real variable, since
// it is written for every step; clearing it first means that no step leaves the field of an
// earlier page behind.
QWidget* build(OnboardingStep step, OnboardingWindowController& controller, QLineEdit** openRouterField) {
    *openRouterField = nullptr;
    // Without a default case the compiler can warn when a new step has no page.
    switch (step) {
    case OnboardingStep::welcome:
        return welcomePage(controller);
    case OnboardingStep::permissions:
        return permissionsPage(controller);
    case OnboardingStep::shortcut:
        return shortcutPage(controller);
    case OnboardingStep::aiProvider:
        return aiProviderPage(controller, openRouterField);
    case OnboardingStep::tryIt:
        return tryItPage(controller);
    }
    // Reached only for a value outside the steps listed; an empty widget spares the caller a null
    // check.
    return new QWidget;
}

} // namespace OnboardingStepPages
