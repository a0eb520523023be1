/*
 * Lets the user record a keyboard shortcut for one named action by clicking a pill and pressing
 * keys. Recording suspends the program's hotkeys, filters the application's events and grabs the
 * keyboard; whichever way it ends, all three must be undone. Key presses travel from eventFilter
 * to handleKeyPress, which cancels, keeps waiting or stores the result in Hotkeys. The display is
 * not kept apart from that store: updateAppearance reads the shortcut, its default and any grab
 * error afresh, after changes made here or elsewhere.
 */
#include "settings/ShortcutRecorderControl.h"

#include "core/HotkeyRecorder.h"
#include "core/Hotkeys.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Relies on Qt numbering these keys consecutively. F20 and above fall outside and need a modifier
// like ordinary keys.
bool isFunctionKey(int key) {
    return key >= Qt::Key_F1 && key <= Qt::Key_F19;
}

// Keys that carry the function-key flag: they may stand alone like F1–F19.
bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
        return true;
    default:
        return false;
    }
}

// Qt sends a key press for a modifier by itself. Recording passes over these, and over the lock
// keys, until a main key arrives.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr || key == Qt::Key_CapsLock ||
           key == Qt::Key_NumLock || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}
} // namespace

// Shift does not count as a strong modifier, as it only types another character. Without
// allowsUnmodifiedKeys, Ctrl+A, F5 and Left pass, while A and Shift+A do not.
bool ShortcutRecorderControl::isAcceptable(int qtKey, Qt::KeyboardModifiers modifiers, bool allowsUnmodifiedKeys) {
    const bool strongModifier = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return isFunctionKey(qtKey) || allowsUnmodifiedKeys || strongModifier || isNavigationKey(qtKey);
}

// onChange is called after the user records or resets here, not when the shortcut changes
// elsewhere; those changes only redraw the control.
ShortcutRecorderControl::ShortcutRecorderControl(const QString& name, bool allowsUnmodifiedKeys,
                                                 std::function<void(std::optional<KeyboardShortcut>)> onChange,
                                                 QWidget* parent)
    : QWidget(parent), name_(name), allowsUnmodifiedKeys_(allowsUnmodifiedKeys), onChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("ShortcutRecorder_") + name);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(name);
    pill_ = new QWidget(this);
    pill_->setObjectName(QStringLiteral("ShortcutPill"));
    // Lets the plain widget paint the fill and border that updateAppearance sets in its style
    // sheet.
    pill_->setAttribute(Qt::WA_StyledBackground);
    pill_->setMinimumSize(100, 24);
    pill_->setFixedHeight(24);
    pill_->setCursor(Qt::PointingHandCursor);
    label_ = new QLabel(pill_);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    // Presses pass through the label to the pill, which does not handle them, and so reach
    // mousePressEvent of the recorder.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* pillLayout = new QHBoxLayout(pill_);
    pillLayout->setContentsMargins(10, 0, 10, 0);
    pillLayout->addWidget(label_);
    resetButton_ = new QPushButton(this);
    resetButton_->setObjectName(QStringLiteral("ShortcutResetButton"));
    resetButton_->setFlat(true);
    resetButton_->setFixedSize(22, 22);
    resetButton_->setAccessibleName(QStringLiteral("Reset to default"));
    connect(resetButton_, &QPushButton::clicked, this, &ShortcutRecorderControl::resetToDefault);
    // Under the pill, on one line of its own and right-aligned with it; the recorder grows to hold it.
    conflictLabel_ = new QLabel(this);
    conflictLabel_->setObjectName(QStringLiteral("ShortcutConflict"));
    conflictLabel_->setTextFormat(Qt::PlainText);
    conflictLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    conflictLabel_->setFont(Appearance::systemFont(11));
    conflictLabel_->setVisible(false);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(pill_);
    row->addWidget(resetButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(row);
    layout->addWidget(conflictLabel_, 0, Qt::AlignRight);

    // Any change of any name redraws: another recorder or "Restore Defaults" may have changed this one.
    connect(&HotkeyRecorder::shared(), &HotkeyRecorder::shortcutChanged, this, [this] { updateAppearance(); });
    connect(&HotkeyRecorder::shared(), &HotkeyRecorder::grabFailed, this, [this] { updateAppearance(); });
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(Hotkeys::didChangeNotification), this,
                                                    [this](const Notification&) { updateAppearance(); });
    updateAppearance();
}

ShortcutRecorderControl::~ShortcutRecorderControl() {
    // Without this, the hotkeys would stay suspended after a recorder is destroyed in the middle
    // of a recording. The child widgets still exist here, so the redraw inside stopRecording can
    // use them.
    if (recording_)
        stopRecording();
    NotificationCenter::defaultCenter().removeObservers(this);
}

// Rebuilds the whole look from the current state, so it can be called after any change without
// knowing what changed. While recording, the reset button and the line below the pill are hidden.
void ShortcutRecorderControl::updateAppearance() {
    const bool dark = Appearance::isDark(this);
    const QColor accent = Appearance::color(SystemColor::controlAccent, dark);
    const QColor labelColor = Appearance::color(SystemColor::label, dark);
    const auto current = Hotkeys::shortcut(name_);
    const auto fallback = Hotkeys::defaultShortcut(name_);
    QColor text = labelColor;
    QColor border = labelColor;
    QColor fill = labelColor;
    if (recording_) {
        label_->setText(QStringLiteral("Type shortcut..."));
        text = accent;
        border = accent;
        fill = accent;
        fill.setAlphaF(0.08);
        resetButton_->setVisible(false);
    } else {
        label_->setText(current ? KeyCodeMap::displayString(*current) : QStringLiteral("Record Shortcut"));
        if (!current)
            text = Appearance::color(SystemColor::secondaryLabel, dark);
        border.setAlphaF(0.11);
        fill.setAlphaF(0.035);
        // Both values are optional: an action with neither a shortcut nor a default counts as
        // being at its default and shows no reset button.
        const bool atDefault = current == fallback;
        // A focused button that hides hands the focus to the next control, and the settings page
        // scrolls to wherever that is; the recorder keeps it instead.
        if (atDefault && resetButton_->hasFocus())
            setFocus(Qt::OtherFocusReason);
        resetButton_->setVisible(!atDefault);
        resetButton_->setEnabled(!atDefault);
        const QString defaultText = fallback ? KeyCodeMap::displayString(*fallback) : QString();
        resetButton_->setToolTip(
            (atDefault ? QStringLiteral("Default shortcut (") : QStringLiteral("Reset to default (")) + defaultText +
            QStringLiteral(")"));
        resetButton_->setIcon(IconSet::icon(QStringLiteral("arrow.counterclockwise"),
                                            Appearance::color(SystemColor::secondaryLabel, dark), 11));
    }
    label_->setFont(Appearance::systemFont(recording_ ? 11.5 : 12, QFont::Medium));
    // The style sheet first: setting it polishes the label again, which puts back the palette the label
    // had when it was first polished (the grey of "Record Shortcut") over any colour set before.
    pill_->setStyleSheet(QStringLiteral("#ShortcutPill { border-radius: 6px; border: 1px solid %1; background: %2; }")
                             .arg(border.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, text);
    label_->setPalette(palette);
    // A grab error takes the place of the note and is shown in red; the note alone is grey.
    const QString grabError = recording_ ? QString() : HotkeyRecorder::shared().grabError(name_);
    const QString note = recording_ ? QString() : (grabError.isEmpty() ? note_ : grabError);
    conflictLabel_->setText(note);
    QPalette notePalette = conflictLabel_->palette();
    notePalette.setColor(QPalette::WindowText,
                         Appearance::color(grabError.isEmpty() ? SystemColor::secondaryLabel : SystemColor::red, dark));
    conflictLabel_->setPalette(notePalette);
    conflictLabel_->setVisible(!note.isEmpty());
    // Gives screen readers the shortcut or the recording prompt, since the accessible name holds
    // only the action's name.
    setAccessibleDescription(label_->text());
}

// Takes three things that must be given back: the suspended hotkeys, the application-wide filter
// and the keyboard. stopRecording returns them on a cancel, and handleKeyPress does so itself when
// a shortcut is accepted; a fourth one added here needs undoing in both places.
void ShortcutRecorderControl::startRecording() {
    if (recording_)
        return;
    recording_ = true;
    // Otherwise pressing a combination the program already uses could run its action instead of
    // being recorded.
    HotkeyRecorder::shared().suspendAll();
    qApp->installEventFilter(this);
    setFocus(Qt::MouseFocusReason);
    // Keys another program grabbed would go to it, and the recorder would wait for ever: holding the
    // keyboard brings every combination here, so that the program can say who holds it.
    grabKeyboard();
    updateAppearance();
}

// Does nothing when no recording is running, so hiding, resetting and losing the window can call
// it freely.
void ShortcutRecorderControl::stopRecording() {
    if (!recording_)
        return;
    // Cleared before the rest, because releasing the keyboard and the focus can send events that
    // lead back here; a second call then returns at once and resumeAll runs once.
    recording_ = false;
    releaseKeyboard();
    qApp->removeEventFilter(this);
    HotkeyRecorder::shared().resumeAll();
    if (hasFocus())
        clearFocus();
    updateAppearance();
}

void ShortcutRecorderControl::setNote(const QString& note) {
    // An unchanged note skips the redraw, so callers may set it repeatedly.
    if (note_ == note)
        return;
    note_ = note;
    updateAppearance();
}

void ShortcutRecorderControl::resetToDefault() {
    // Ends a running recording first, so that the hotkeys are active again and the redraw below
    // shows the default and not the prompt.
    stopRecording();
    Hotkeys::resetShortcut(name_);
    UserDefaults::standard().synchronize();
    updateAppearance();
    // The default may be empty, so the callback must accept a missing shortcut.
    if (onChange_)
        onChange_(Hotkeys::defaultShortcut(name_));
}

// Only a press on the pill starts recording; the space around it and the line below do not. Left
// and right buttons act alike, and others go to the base class.
void ShortcutRecorderControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return QWidget::mousePressEvent(event);
    if (recording_)
        stopRecording();
    else if (pill_->geometry().contains(event->position().toPoint()))
        startRecording();
}

// Returns true when the key is used up here and false when it should travel on to the focused
// widget. Returning true does not mean that a shortcut was stored.
bool ShortcutRecorderControl::handleKeyPress(QKeyEvent* event) {
    int key = event->key();
    // Drops flags such as the keypad's, so that only the four real modifiers reach the stored
    // shortcut.
    Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Tested before the modifiers are looked at, so Escape cancels in any combination and cannot
    // be recorded.
    if (key == Qt::Key_Escape) {
        stopRecording();
        return true;
    }
    // Only plain Tab leaves the recorder; Ctrl+Tab goes on to the checks below like any other
    // combination.
    if (key == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        stopRecording();
        return false; // the window moves the focus on as usual
    }
    // Qt reports Shift+Tab as a key of its own. It is turned back into Tab with Shift, which still
    // needs a strong modifier unless unmodified keys are allowed.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    if (isModifierKey(key) || key == 0 || key == Qt::Key_unknown)
        return true; // still waiting for the key that goes with them
    const auto shortcut = KeyCodeMap::fromQt(key, modifiers);
    // A key that has no mapping or is not acceptable only beeps. Recording goes on, so the user
    // can try another combination at once.
    if (!shortcut || !isAcceptable(key, modifiers, allowsUnmodifiedKeys_)) {
        QApplication::beep();
        return true;
    }
    // Stop first so the grabs come back with the new keys in place.
    recording_ = false;
    releaseKeyboard();
    qApp->removeEventFilter(this);
    // Stored before resumeAll, so that the resumed hotkeys include the new one. recording_ is
    // already false, so redraws set off by the change show the shortcut and not the prompt.
    Hotkeys::setShortcut(*shortcut, name_);
    UserDefaults::standard().synchronize();
    HotkeyRecorder::shared().resumeAll();
    if (hasFocus())
        clearFocus();
    updateAppearance();
    // Called last, when the recording is fully over and the value is stored, so the callback may
    // read the shortcut or change the recorder.
    if (onChange_)
        onChange_(*shortcut);
    return true;
}

// Installed on the application, this sees the events of its other objects too, not just the
// recorder's own. Returning true stops an event before its target gets it.
bool ShortcutRecorderControl::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Window shortcuts (Ctrl+[ and the like) must not fire while keys are being recorded.
        event->accept();
        return true;
    case QEvent::KeyPress:
        if (!watched->isWidgetType())
            return false; // the same key reaches the window after the application; handle it once
        return handleKeyPress(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress: {
        // As with keys, the window object gets the press before the widget does; acting on the
        // first would end the recording before the widget's press could be judged.
        if (!watched->isWidgetType())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The press may belong to any widget, so its global position is mapped into the recorder.
        // The whole recorder counts as inside, not only the pill.
        const bool inside = rect().contains(mapFromGlobal(mouse->globalPosition().toPoint()));
        stopRecording();
        // An inside press is swallowed; otherwise it would reach mousePressEvent with recording
        // already off and start a new recording at once. A press elsewhere still does its usual
        // work.
        return inside;
    }
    case QEvent::ApplicationDeactivate:
    // The keyboard must not stay grabbed while the user works in another window. The event itself
    // goes on to its target.
    case QEvent::WindowDeactivate:
        stopRecording();
        return false;
    default:
        return false;
    }
}

void ShortcutRecorderControl::hideEvent(QHideEvent* event) {
    // A recorder can be hidden while it records, for example when its page is switched, and nobody
    // could then see why the keyboard is held.
    stopRecording();
    QWidget::hideEvent(event);
}

void ShortcutRecorderControl::changeEvent(QEvent* event) {
    // Colours are written into the style sheet and palettes as fixed values, so a theme change has
    // to compute them again. updateAppearance restyles only the children, so it does not set off
    // this handler again.
    if (label_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        updateAppearance();
    QWidget::changeEvent(event);
}
