/*
 * Builds the shortcuts page from one static table: the constructor walks it in order, opens a new
 * card when the group text changes and gives each entry a row with a recorder. The table's names
 * are the keys for the rest of the code, which uses them to find a recorder and to read, compare
 * and reset its shortcut. When the hot key recorder or the hot key notification reports a change,
 * the notes of all rows are worked out again from the current shortcuts. Restoring defaults asks
 * first, resets each name in the table and then synchronizes the stored settings.
 */
#include "settings/ShortcutsSettingsView.h"

#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsConfirmation.h"
#include "settings/ShortcutRecorderControl.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {
// The texts must stay within Latin-1, because the code below reads them through fromLatin1 and
// QLatin1String.
struct ShortcutEntry {
    const char* group;
    const char* title;
    const char* name;
};

// Entries of one group must stand next to each other: the constructor compares a group only with
// the one before it, so a group that returned later would get a second card with the same title. A
// new overlay name also needs a place in overlayPrecedence.
constexpr ShortcutEntry entries[] = {
    {"Global", "Smart capture", "capture"},
    {"Global", "Window capture", "windowCapture"},
    {"Global", "Area capture", "areaCapture"},
    {"Global", "Full screen capture", "fullScreenCapture"},
    {"Global", "Intelligent capture", "intelligentCapture"},
    {"Capture overlay", "Copy to clipboard", "captureOverlay.copy"},
    {"Capture overlay", "Save image", "captureOverlay.save"},
    {"Capture overlay", "Upload and copy link", "captureOverlay.upload"},
    {"Capture overlay", "Confirm and insert", "captureOverlay.confirm"},
    {"Capture overlay", "Cancel capture", "captureOverlay.cancel"},
    {"Capture overlay", "Undo", "captureOverlay.undo"},
    {"Capture overlay", "Redo", "captureOverlay.redo"},
    {"Annotation tools", "Select", "captureOverlay.tool.select"},
    {"Annotation tools", "Rectangle", "captureOverlay.tool.rectangle"},
    {"Annotation tools", "Ellipse", "captureOverlay.tool.oval"},
    {"Annotation tools", "Line", "captureOverlay.tool.line"},
    {"Annotation tools", "Arrow", "captureOverlay.tool.arrow"},
    {"Annotation tools", "Pen", "captureOverlay.tool.pen"},
    {"Annotation tools", "Text", "captureOverlay.tool.text"},
    {"Annotation tools", "Pixelate", "captureOverlay.tool.mosaic"},
};

// Which of two overlay names sharing keys the overlay runs: it tries them in this order (the tools
// last, in catalogue order).
constexpr const char* overlayPrecedence[] = {
    "captureOverlay.cancel",    "captureOverlay.undo",        "captureOverlay.redo",
    "captureOverlay.copy",      "captureOverlay.confirm",     "captureOverlay.save",
    "captureOverlay.upload",    "captureOverlay.tool.select", "captureOverlay.tool.rectangle",
    "captureOverlay.tool.oval", "captureOverlay.tool.line",   "captureOverlay.tool.arrow",
    "captureOverlay.tool.pen",  "captureOverlay.tool.text",   "captureOverlay.tool.mosaic",
};

// A lower rank runs first: cancel has 0, copy 3 and the pixelate tool 14. A name that is not
// listed gets 15, the length of the list, and so loses to every listed name.
int overlayRank(const QString& name) {
    int rank = 0;
    for (const char* n : overlayPrecedence) {
        if (name == QLatin1String(n))
            return rank;
        ++rank;
    }
    return rank;
}

QString titleOf(const QString& name) {
    for (const ShortcutEntry& entry : entries)
        if (name == QLatin1String(entry.name))
            return QString::fromLatin1(entry.title);
    // A name outside the table stands for itself, so a note still has something to show.
    return name;
}

// Copy and Confirm both copy: sharing keys between them leaves nothing dead.
bool sameAction(const QString& a, const QString& b) {
    const QSet<QString> copies = {QStringLiteral("captureOverlay.copy"), QStringLiteral("captureOverlay.confirm")};
    return copies.contains(a) && copies.contains(b);
}

// The name that runs when the keys shared by the names are pressed.
QString winnerAmong(const QStringList& names) {
    // The list must not be empty. Its first name decides which rule applies to all of them, which
    // works because updateSharedNotes keeps overlay and global names in separate lists. If Save
    // image (rank 5) and Undo (rank 1) share keys, the table puts Save image first and the loop
    // then replaces it with Undo.
    QString winner = names.constFirst();
    if (Hotkeys::isOverlayName(winner)) {
        for (const QString& n : names)
            if (overlayRank(n) < overlayRank(winner))
                winner = n;
        return winner;
    }
    // Global names have no fixed order in this code, so the hot key recorder is asked which name
    // runs.
    return HotkeyRecorder::shared().runningName(winner);
}
} // namespace

ShortcutsSettingsView::ShortcutsSettingsView(QWidget* parent) : QWidget(parent) {
    // The defaults must be known before the recorders compare against them.
    Hotkeys::declareNames();
    auto* pane = new SettingsPane;
    QString currentGroup;
    QVBoxLayout* groupLayout = nullptr;
    for (const ShortcutEntry& entry : entries) {
        const QString group = QString::fromLatin1(entry.group);
        // currentGroup starts out empty, so the first entry always opens a card and groupLayout is
        // set before a row is added to it.
        if (group != currentGroup) {
            currentGroup = group;
            auto* stack = new QWidget;
            groupLayout = new QVBoxLayout(stack);
            groupLayout->setContentsMargins(0, 0, 0, 0);
            groupLayout->setSpacing(0);
            pane->addArrangedView(new SettingsGroup(group, SettingsGroupBody::card(stack, 4, 0, 4, 0)));
        }
        const QString name = QString::fromLatin1(entry.name);
        // Overlay and editor keys work only inside the program, so a single key is fine there.
        auto* recorder = new ShortcutRecorderControl(name, Hotkeys::isOverlayName(name));
        auto* row = new SettingsRow(QString::fromLatin1(entry.title), std::nullopt, nullptr, recorder);
        // A recorder with a note under its pill needs more than the row's usual height: the row keeps
        // its 36 points as a floor of its layout (an explicit minimum would squeeze the note instead).
        row->setMinimumHeight(0);
        row->setMaximumHeight(QWIDGETSIZE_MAX);
        // A strut acts across the direction of its layout, so in a horizontal row it sets a
        // minimum height and leaves the row free to grow.
        if (auto* rowLayout = qobject_cast<QBoxLayout*>(row->layout()))
            rowLayout->addStrut(36);
        groupLayout->addWidget(row);
    }
    restoreButton_ = new QPushButton(QStringLiteral("Restore Defaults"));
    restoreButton_->setObjectName(QStringLiteral("RestoreDefaultShortcuts"));
    connect(restoreButton_, &QPushButton::clicked, this, &ShortcutsSettingsView::restoreDefaults);
    auto* buttonRow = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addStretch(1);
    buttonLayout->addWidget(restoreButton_);
    pane->addArrangedView(buttonRow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The pane was made without a parent; this hands it to the view together with its rows. From
    // here on recorder() can find the controls among the view's children, which the first
    // updateSharedNotes call below relies on.
    layout->addWidget(pane);

    connect(&HotkeyRecorder::shared(), &HotkeyRecorder::shortcutChanged, this, [this] { updateSharedNotes(); });
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(Hotkeys::didChangeNotification), this,
                                                    [this](const Notification&) { updateSharedNotes(); });
    updateSharedNotes();
}

// The signal connection ends by itself with the view, but the notification observer captures this
// and has to be removed by hand.
ShortcutsSettingsView::~ShortcutsSettingsView() {
    NotificationCenter::defaultCenter().removeObservers(this);
}

void ShortcutsSettingsView::updateSharedNotes() {
    // The same keys may be set for several names (nothing forbids it), but only one of them runs:
    // each of those recorders says which.
    QHash<QString, QStringList> namesByKeys;
    for (const ShortcutEntry& entry : entries) {
        const QString name = QString::fromLatin1(entry.name);
        // Names without a shortcut are left out, so two unset names do not count as sharing. The
        // prefix keeps the same keys in the overlay and in a global hot key apart: they land in
        // different lists and get no note about each other.
        if (const auto current = Hotkeys::shortcut(name))
            namesByKeys[(Hotkeys::isOverlayName(name) ? QStringLiteral("overlay:") : QStringLiteral("global:")) +
                        HotkeyRecorder::encode(*current)]
                .append(name);
    }
    for (const ShortcutEntry& entry : entries) {
        const QString name = QString::fromLatin1(entry.name);
        ShortcutRecorderControl* control = recorder(name);
        if (!control)
            continue;
        QString note;
        if (const auto current = Hotkeys::shortcut(name)) {
            // The lookup key must be put together exactly as in the first pass. The list found
            // contains the name itself, in table order with the others.
            const QStringList sharing = namesByKeys.value(
                (Hotkeys::isOverlayName(name) ? QStringLiteral("overlay:") : QStringLiteral("global:")) +
                HotkeyRecorder::encode(*current));
            QStringList others;
            for (const QString& other : sharing)
                if (other != name && !sameAction(other, name))
                    others << other;
            // This list is empty when the name is alone on its keys or shares them just between
            // Copy and Confirm. With Save image and Undo on the same keys, Undo's row says that it
            // runs and Save image's row points to Undo.
            if (!others.isEmpty()) {
                const QString winner = winnerAmong(sharing);
                note = winner == name ? QStringLiteral("Also set for “%1”; this one runs.").arg(titleOf(others.first()))
                                      : QStringLiteral("Same as “%1”, which runs instead.").arg(titleOf(winner));
            }
        }
        // An empty note is set as well, so that the text of an earlier conflict goes away.
        control->setNote(note);
    }
}

// The search goes by object name: a control must carry this prefix followed by its shortcut name,
// otherwise the result is null and updateSharedNotes skips the row.
ShortcutRecorderControl* ShortcutsSettingsView::recorder(const QString& name) const {
    return findChild<ShortcutRecorderControl*>(QStringLiteral("ShortcutRecorder_") + name);
}

void ShortcutsSettingsView::restoreDefaults() {
    const QString message = QStringLiteral("Restore Default Shortcuts?");
    const QString informative =
        QStringLiteral("Are you sure you want to restore all keyboard shortcuts to their default settings?");
    if (!SettingsConfirmation::ask(this, message, informative, QStringLiteral("Restore Defaults")))
        return;
    for (const ShortcutEntry& entry : entries)
        Hotkeys::resetShortcut(QString::fromLatin1(entry.name));
    // Called once after the loop, so that it covers all the resets.
    UserDefaults::standard().synchronize();
}
