/*
 * Builds the settings page for screen captures and ties its controls to the stored preferences.
 * The constructor creates the controls, groups them into cards, fills them through loadValues and
 * then connects their signals. After that, a user's choice goes to a handler that stores it and
 * refreshes whatever depends on it, such as the file name preview after a format change. The save
 * folder pop-up is rebuilt from the stored folder instead of being edited in place. The
 * intelligent capture rows reach their model through static hooks, which may be empty and are
 * tested before each call.
 */
#include "settings/CaptureSettingsView.h"

#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/chat/AIChatModelPickerView.h"
#include "ai/providers/models/ModelPickerPopoverViewController.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationColorWell.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/CaptureSoundManager.h"
#include "capture/output/ScreenshotFileNamePopoverViewController.h"
#include "capture/output/ScreenshotFileNamePreferences.h"
#include "core/Analytics.h"
#include "core/AppPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/FileChooser.h"
#include "ui/PopoverWindow.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"
#include "ui/SystemLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace {
// Holds the replacement for the folder dialog in a function-local static, returned by reference so
// that the setter can assign to it. While it is empty, chooseFolder uses the real dialog.
std::function<QString(QWidget*)>& folderPicker() {
    static std::function<QString(QWidget*)> picker;
    return picker;
}

// The intelligent-capture room owns this key; the pane only flips it.
const QString suggestionMemoryEnabledKey = QStringLiteral("intelligent_capture_memory_enabled");

QCheckBox* makeSwitch(const QString& accessibleName) {
    auto* toggle = new QCheckBox;
    toggle->setAccessibleName(accessibleName);
    return toggle;
}

// Auto-default is off so that pressing Enter in a surrounding dialog does not click the button.
QPushButton* makeButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setAutoDefault(false);
    return button;
}

// Stacks the rows without gaps in one card. Adding a row to the layout makes the stack its parent,
// so rows are passed in without one and must not be shared between groups.
SettingsGroup* group(const QString& title, const QList<QWidget*>& rows,
                     const std::optional<QString>& footnote = std::nullopt) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows)
        layout->addWidget(row);
    return new SettingsGroup(title, SettingsGroupBody::card(stack, 4, 0, 4, 0), footnote);
}

// The page scrolls past a pop-up under the pointer: only a pop-up the user has clicked or tabbed to
// takes the wheel, so scrolling never changes a setting on the way.
class PagePopup final : public QComboBox {
public:
    // A combo box normally accepts focus from the wheel as well, which would make the focus test
    // below succeed on the first turn. StrongFocus leaves only Tab and click.
    PagePopup() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        // Ignoring the event passes it on to the parent widget, which is how the page gets to
        // scroll.
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }
};

// The shared default width keeps the pop-ups of all rows equally wide.
QComboBox* popup(int width = 200) {
    auto* box = new PagePopup;
    box->setFixedWidth(width);
    return box;
}
} // namespace

// Passing an empty function brings the real dialog back. The picker is shared by all instances, so
// it stays in force until it is replaced.
void CaptureSettingsView::setFolderPickerForTesting(std::function<QString(QWidget*)> picker) {
    folderPicker() = std::move(picker);
}

// The order matters: the controls must exist before the rows take them, and both the controls and
// the custom model row must exist before loadValues touches them.
CaptureSettingsView::CaptureSettingsView(QWidget* parent) : QWidget(parent) {
    locationPopup_ = popup();
    locationPopup_->setAccessibleName(QStringLiteral("Save to folder"));
    formatPopup_ = popup();
    // Each item carries its raw value as data. loadValues finds the item by that value and
    // formatChosen reads it back, so titles and order can change without touching stored settings.
    // Compression and sound work the same way.
    for (ScreenshotOutputFormat format : allCases<ScreenshotOutputFormat>())
        formatPopup_->addItem(formatTitle(format), rawValue(format));
    compressionPopup_ = popup();
    for (ScreenshotCompression compression : allCases<ScreenshotCompression>())
        compressionPopup_->addItem(compressionTitle(compression), rawValue(compression));
    soundPopup_ = popup();
    for (CaptureSound sound : CaptureSounds::allCases())
        soundPopup_->addItem(CaptureSounds::title(sound), CaptureSounds::rawValue(sound));

    auto* preview = new SystemLabel(QString(), 11, QFont::Normal, SystemColor::secondaryLabel);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    preview->setFont(mono);
    // Plain text keeps characters such as < or & in a file name from being read as markup.
    preview->setTextFormat(Qt::PlainText);
    fileNamePreview_ = preview;
    configureFileNameButton_ = makeButton(QStringLiteral("Configure…"));

    const QList<QColor> palette = AnnotationColorPreferences::palette();
    // This starting colour, red when the palette is empty, only lasts until loadValues sets the
    // stored default.
    colorWell_ = new AnnotationColorWell(palette.isEmpty() ? QColor(Qt::red) : palette.first());
    colorWell_->setAccessibleName(QStringLiteral("Default annotation color"));
    colorWell_->setToolTip(QStringLiteral("Default annotation color"));
    rememberSwitch_ = makeSwitch(QStringLiteral("Remember last annotation color"));

    intelligentModePopup_ = popup();
    // The order is fixed: intelligentModelModeChanged and refreshIntelligentModel take index 0 as
    // following the chat model and index 1 as custom.
    intelligentModePopup_->addItem(QStringLiteral("Same as AI Chat"));
    intelligentModePopup_->addItem(QStringLiteral("Custom"));
    intelligentModePopup_->setAccessibleName(QStringLiteral("Intelligent Capture model"));
    intelligentModelPicker_ = new AIChatModelPickerView;
    intelligentModelPicker_->showsProvider = true;
    intelligentModelPicker_->onClick = [this] { toggleIntelligentModelPopover(); };
    memorySwitch_ = makeSwitch(QStringLiteral("Learn from my prompts"));
    showMemoryButton_ = makeButton(QStringLiteral("Show…"));
    showMemoryButton_->setToolTip(QStringLiteral("Show suggestion memory"));
    showMemoryButton_->setAccessibleName(QStringLiteral("Show suggestion memory"));

    auto* pane = new SettingsPane;
    pane->addArrangedView(
        group(QStringLiteral("Saving"),
              {new SettingsRow(QStringLiteral("Save to"), std::nullopt, nullptr, locationPopup_),
               new SettingsRow(QStringLiteral("File name"), std::nullopt, preview, configureFileNameButton_)}));
    pane->addArrangedView(group(
        QStringLiteral("Output"),
        {new SettingsRow(QStringLiteral("Format"), std::nullopt, nullptr, formatPopup_),
         new SettingsRow(QStringLiteral("Compression"), QStringLiteral("Smaller files with slightly lower quality"),
                         nullptr, compressionPopup_)}));
    pane->addArrangedView(group(QStringLiteral("Sound"), {new SettingsRow(QStringLiteral("Capture sound"), std::nullopt,
                                                                          nullptr, soundPopup_)}));
    pane->addArrangedView(group(QStringLiteral("Annotation"),
                                {new SettingsRow(QStringLiteral("Default color"), std::nullopt, nullptr, colorWell_),
                                 new SettingsRow(QStringLiteral("Remember last color"),
                                                 QStringLiteral("Start new annotations with the last color you used"),
                                                 nullptr, rememberSwitch_)}));
    // Kept in a member, unlike the other rows, because refreshIntelligentModel hides and shows it.
    intelligentModelRow_ =
        new SettingsRow(QStringLiteral("Custom model"), std::nullopt, nullptr, intelligentModelPicker_);
    pane->addArrangedView(group(
        QStringLiteral("Intelligent Capture"),
        {new SettingsRow(QStringLiteral("Model"), QStringLiteral("Used for suggested questions and answers"), nullptr,
                         intelligentModePopup_),
         intelligentModelRow_,
         new SettingsRow(
             QStringLiteral("Learn from my prompts"),
             QStringLiteral("Suggest prompts you often send on similar screenshots. Stays on this computer."), nullptr,
             memorySwitch_),
         new SettingsRow(QStringLiteral("Suggestion memory"),
                         QStringLiteral("Review, edit or remove remembered prompts"), nullptr, showMemoryButton_)},
        QStringLiteral("Suggested questions count as 1 AI request on Glintframe Cloud.")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);

    // Runs before the colour callback is set, so loading cannot store a colour. The other handlers
    // listen to activated and clicked, which Qt sends for user actions only and not for
    // setCurrentIndex or setChecked, so a later reload does not write settings back either.
    loadValues();
    connect(locationPopup_, &QComboBox::activated, this, &CaptureSettingsView::locationChosen);
    // Keeps the mode pop-up, row and picker in step when a model is stored somewhere other than
    // this page.
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(intelligentModelDidChangeNotification), this,
                                                    [this](const Notification&) { refreshIntelligentModel(); });
    connect(formatPopup_, &QComboBox::activated, this, &CaptureSettingsView::formatChosen);
    connect(compressionPopup_, &QComboBox::activated, this, &CaptureSettingsView::compressionChosen);
    connect(soundPopup_, &QComboBox::activated, this, &CaptureSettingsView::soundChosen);
    connect(configureFileNameButton_, &QPushButton::clicked, this, &CaptureSettingsView::toggleFileNamePopover);
    colorWell_->onColorChanged = [this](const QColor& color) { defaultAnnotationColorChanged(color); };
    connect(rememberSwitch_, &QCheckBox::clicked, this, &CaptureSettingsView::toggleRememberLastAnnotationColor);
    connect(intelligentModePopup_, &QComboBox::activated, this, &CaptureSettingsView::intelligentModelModeChanged);
    connect(memorySwitch_, &QCheckBox::clicked, this, &CaptureSettingsView::toggleSuggestionMemory);
    connect(showMemoryButton_, &QPushButton::clicked, this, &CaptureSettingsView::showSuggestionMemory);
}

// Brings the controls in line with the stored preferences. It can be called again at any time
// after construction, since each step overwrites what is shown.
void CaptureSettingsView::loadValues() {
    reloadLocationPopup();
    updateFileNamePreview();
    const ScreenshotOutputFormat format = AppPreferences::screenshotOutputFormat();
    formatPopup_->setCurrentIndex(formatPopup_->findData(rawValue(format)));
    // Compression applies to lossy formats only. For the others the pop-up is disabled but still
    // shows the stored value, which comes back into use with the next lossy format.
    compressionPopup_->setEnabled(isLossy(format));
    compressionPopup_->setCurrentIndex(compressionPopup_->findData(rawValue(AppPreferences::screenshotCompression())));
    // The on/off state and the chosen sound are stored separately. With sound off the pop-up shows
    // the none item, whatever sound is still remembered.
    const CaptureSound shown =
        CaptureSoundManager::isEnabled() ? CaptureSoundManager::selectedSound() : CaptureSound::none;
    soundPopup_->setCurrentIndex(soundPopup_->findData(CaptureSounds::rawValue(shown)));
    colorWell_->setColor(AnnotationColorPreferences::defaultColor());
    rememberSwitch_->setChecked(AnnotationColorPreferences::rememberLastColorEnabled());
    const UserDefaults& store = UserDefaults::standard();
    // A key that was never written counts as on, so learning is the default. Reading boolValue
    // alone could not tell a missing key from a stored false.
    memorySwitch_->setChecked(!store.contains(suggestionMemoryEnabledKey) ||
                              store.boolValue(suggestionMemoryEnabledKey));
    refreshIntelligentModel();
}

// Builds a sample name from the present time and the extension of the stored format. A new format
// must therefore be stored before this is called.
void CaptureSettingsView::updateFileNamePreview() {
    fileNamePreview_->setText(ScreenshotFileNamePreferences::fileName(
        QDateTime::currentDateTime(), CaptureDelivery::fileExtension(AppPreferences::screenshotOutputFormat())));
}

void CaptureSettingsView::toggleFileNamePopover() {
    if (fileNamePopover_ && fileNamePopover_->isVisible()) {
        fileNamePopover_->close();
        return;
    }
    // The callback belongs to the popover and may run after this page is gone. The guarded pointer
    // then reads as null and the update is skipped.
    QPointer<CaptureSettingsView> self(this);
    fileNamePopover_ = ScreenshotFileNamePopoverViewController::showBelow(configureFileNameButton_, [self] {
        if (self)
            self->updateFileNamePreview();
    });
    // Above its button: below it, the popover would cover the preview line it keeps up to date. Where
    // the screen has no room above (a small or scaled screen), it goes below the preview, not over it.
    if (fileNamePopover_) {
        // The popover is placed around a rectangle as wide as the button but tall enough to cover
        // both the button and the preview. For example, a button from y 100 to 127 and a preview
        // from 90 to 104 give 90 to 127, so neither side of it overlaps the preview line.
        QWidget* anchor = configureFileNameButton_;
        const QRect button(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QRect preview(fileNamePreview_->mapToGlobal(QPoint(0, 0)), fileNamePreview_->size());
        const QRect anchorGlobal(QPoint(button.left(), std::min(button.top(), preview.top())),
                                 QPoint(button.right(), std::max(button.bottom(), preview.bottom())));
        const QScreen* screen = anchor->screen();
        fileNamePopover_->setGeometry(PopoverWindow::placement(anchorGlobal, fileNamePopover_->size(),
                                                               PopoverWindow::Edge::above,
                                                               screen ? screen->availableGeometry() : QRect()));
    }
}

void CaptureSettingsView::defaultAnnotationColorChanged(const QColor& color) {
    // A colour without an sRGB form is not stored; the preferences skip it.
    AnnotationColorPreferences::setDefaultColor(color);
}

void CaptureSettingsView::toggleRememberLastAnnotationColor(bool on) {
    AnnotationColorPreferences::setRememberLastColorEnabled(on);
}

void CaptureSettingsView::toggleSuggestionMemory(bool on) {
    UserDefaults::standard().setValue(suggestionMemoryEnabledKey, on);
    Analytics::track(QStringLiteral("intelligent suggestion memory toggled"), {{QStringLiteral("enabled"), on}});
}

void CaptureSettingsView::showSuggestionMemory() {
    if (openSuggestionMemory)
        openSuggestionMemory(window());
    Analytics::track(QStringLiteral("intelligent suggestion memory opened"));
}

// Null when no popover is open: closing deletes the popover, and the guarded pointer clears
// itself.
PopoverWindow* CaptureSettingsView::intelligentModelPopover() const {
    return intelligentModelPopover_;
}

void CaptureSettingsView::toggleIntelligentModelPopover() {
    if (intelligentModelPopover_ && intelligentModelPopover_->isShown()) {
        intelligentModelPopover_->close();
        return;
    }
    if (!intelligentModel)
        return;
    // The choice being made: every pick of the popover updates it and stores it when it names a model.
    auto pending = std::make_shared<IntelligentModelChoice>(intelligentModel());
    // An id that matches no known provider opens the popover on glintframe.
    const AIProviderID provider = AIProviders::fromRawValue(pending->provider).value_or(AIProviderID::glintframe);
    QPointer<CaptureSettingsView> self(this);
    // The callbacks share one pending choice, so picks add up. If a provider comes with an empty
    // model, only the pending choice changes and nothing is stored; picking a model next stores
    // the new provider and that model together. The page is held by a guarded pointer because the
    // popover belongs to the window and can outlive it.
    const auto commit = [self, pending] {
        if (pending->model.isEmpty() || !saveIntelligentModel)
            return;
        saveIntelligentModel(*pending);
        if (self)
            self->refreshIntelligentModel();
    };
    AIChatModelOptionsPopover::Callbacks callbacks;
    // Provider and model are replaced together before the commit, so the new provider is never
    // stored with the previous provider's model.
    callbacks.onProviderSelected = [pending, commit](AIProviderID chosen, const QString& model) {
        pending->provider = AIProviders::rawValue(chosen);
        pending->model = model;
        commit();
    };
    callbacks.onModelSelected = [pending, commit](const QString& model) {
        pending->model = model;
        commit();
    };
    // Picking the effort already in force returns early, which avoids a needless store and the
    // notification that storing posts.
    callbacks.onReasoningEffortSelected = [pending, commit](AIReasoningEffort effort) {
        if (effort == pending->effort)
            return;
        pending->effort = effort;
        commit();
    };
    auto* popover = new PopoverWindow(window());
    popover->setObjectName(QStringLiteral("IntelligentModelPopover"));
    // Deletion on close clears intelligentModelPopover_, so the next click on the picker builds a
    // fresh popover from the model then in force.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* content =
        new AIChatModelOptionsPopover(provider, pending->model, pending->effort, true, std::move(callbacks));
    popover->setContentWidget(content);
    content->popover = popover;
    content->remembersChatModelSelection = false;
    // The size is taken from the content's hint and must be set before showing, as the placement
    // depends on it.
    popover->setContentSize(content->sizeHint());
    intelligentModelPopover_ = popover;
    popover->showRelativeTo(intelligentModelPicker_, intelligentModelPicker_->rect(), PopoverWindow::Edge::below);
}

// Index 0 follows the chat model and any other index means custom. The choice is remembered in
// customChosen_ first, because the refresh at the end reads it.
void CaptureSettingsView::intelligentModelModeChanged(int index) {
    const bool custom = index != 0;
    customChosen_ = custom;
    // Switching to custom when a custom model already exists skips the call, since it would
    // replace that model with the one in force. Custom without a stored model calls with true, and
    // going back to the chat model calls with false to forget the stored one.
    if (setCustomIntelligentModel && !(custom && hasCustomIntelligentModel && hasCustomIntelligentModel()))
        setCustomIntelligentModel(custom);
    Analytics::track(QStringLiteral("intelligent model changed"),
                     {{QStringLiteral("mode"), custom ? QStringLiteral("custom") : QStringLiteral("ai_chat")},
                      {QStringLiteral("source"), QStringLiteral("settings")}});
    refreshIntelligentModel();
}

// Custom is shown if the user chose it here or a custom model is stored. Either is enough, so the
// row stays visible between choosing custom and picking a first model.
void CaptureSettingsView::refreshIntelligentModel() {
    const bool custom = customChosen_ || (hasCustomIntelligentModel && hasCustomIntelligentModel());
    // Setting the index from code does not send activated, so this cannot call
    // intelligentModelModeChanged again.
    intelligentModePopup_->setCurrentIndex(custom ? 1 : 0);
    intelligentModelRow_->setVisible(custom);
    if (intelligentModel) {
        const IntelligentModelChoice choice = intelligentModel();
        intelligentModelPicker_->update(choice.provider, choice.model, choice.effort);
    }
}

// Turns the item's data back into a format and leaves the settings alone if it names none, as with
// an index outside the list.
void CaptureSettingsView::formatChosen(int index) {
    const auto format = fromRawValue<ScreenshotOutputFormat>(formatPopup_->itemData(index).toString());
    if (!format)
        return;
    AppPreferences::setScreenshotOutputFormat(*format);
    // Both follow-ups depend on the new format: compression is available only when it is lossy,
    // and the preview's extension changes with it.
    compressionPopup_->setEnabled(isLossy(*format));
    updateFileNamePreview();
}

void CaptureSettingsView::compressionChosen(int index) {
    if (const auto compression = fromRawValue<ScreenshotCompression>(compressionPopup_->itemData(index).toString()))
        AppPreferences::setScreenshotCompression(*compression);
}

// Choosing a sound also plays it. Qt sends activated even when the same item is picked again, so
// the user can repeat the current sound to hear it once more.
void CaptureSettingsView::soundChosen(int index) {
    const auto sound = CaptureSounds::fromRawValue(soundPopup_->itemData(index).toString());
    if (!sound)
        return;
    // "No sound" switches the sound off and keeps the chosen sound for when it comes back on.
    if (*sound == CaptureSound::none) {
        CaptureSoundManager::setEnabled(false);
        return;
    }
    // Sound is switched on and the new choice stored before playing, so that what is heard is the
    // sound just picked.
    CaptureSoundManager::setEnabled(true);
    CaptureSoundManager::setSelectedSound(*sound);
    CaptureSoundManager::playSelectedSound();
}

// The replacement picker answers if one is set, otherwise the file dialog opens at the current
// save folder. An empty answer means cancelled and leaves the stored folder unchanged.
void CaptureSettingsView::chooseFolder() {
    const QString folder = folderPicker() ? folderPicker()(this)
                                          : FileChooser::folder(this, QStringLiteral("Save Captures To"),
                                                                CaptureSaveLocationManager::saveDirectory());
    if (!folder.isEmpty())
        CaptureSaveLocationManager::setSaveDirectory(folder);
    // Also after a cancel: the pop-up goes back from "Other…" to the folder in use.
    reloadLocationPopup();
}

// Rebuilds the list from the stored folder. Paths are cleaned before they are compared, so a
// trailing slash or a ".." does not make a well-known folder look like a different one.
void CaptureSettingsView::reloadLocationPopup() {
    const QString current = QDir::cleanPath(CaptureSaveLocationManager::saveDirectory());
    // The order must match LocationItem, because the tag is computed as picturesItem plus the
    // position: Downloads at position 2 gets 1 + 2 = 3, which is downloadsItem.
    const QList<QPair<QString, QString>> wellKnown = {
        {QStringLiteral("Pictures"), CaptureSaveLocationManager::defaultDirectory()},
        {QStringLiteral("Desktop"), CaptureSaveLocationManager::desktopDirectory()},
        {QStringLiteral("Downloads"), CaptureSaveLocationManager::downloadsDirectory()},
    };
    locationPopup_->clear();
    int selected = -1;
    for (int i = 0; i < wellKnown.size(); ++i) {
        locationPopup_->addItem(wellKnown[i].first, picturesItem + i);
        // The first match wins, so if two well-known folders share a path, the earlier entry is
        // selected.
        if (selected < 0 && QDir::cleanPath(wellKnown[i].second) == current)
            selected = i;
    }
    // A folder outside the well-known three gets an item of its own, named after its last part:
    // "/data/shots" appears as "shots" at index 3. The file system root has no last part, so its
    // full path is shown.
    if (selected < 0) {
        const QString name = QFileInfo(current).fileName();
        locationPopup_->addItem(name.isEmpty() ? current : name, int(chosenFolderItem));
        selected = locationPopup_->count() - 1;
    }
    // The separator takes up an index too. It and the last item are appended after the selection
    // is worked out, so the selected index stays valid.
    locationPopup_->insertSeparator(locationPopup_->count());
    locationPopup_->addItem(QStringLiteral("Other…"), int(otherItem));
    locationPopup_->setCurrentIndex(selected);
    const QString home = QDir::homePath();
    // The slash in the test keeps a sibling folder from passing as part of home. With home
    // "/home/u", "/home/u/shots" becomes "~/shots", while "/home/user2" is shown in full.
    locationPopup_->setToolTip(current == home || current.startsWith(home + QLatin1Char('/'))
                                   ? QStringLiteral("~") + current.mid(home.size())
                                   : current);
}

// Acts on the item's tag rather than its index, since the index of the last item shifts when a
// chosen folder is listed. The chosen folder itself falls to the default case: it is already in
// use, so there is nothing to store. A separator has no tag, reads as 0 and ends there too.
void CaptureSettingsView::locationChosen(int index) {
    switch (locationPopup_->itemData(index).toInt()) {
    case picturesItem:
        CaptureSaveLocationManager::setSaveDirectory(CaptureSaveLocationManager::defaultDirectory());
        break;
    case desktopItem:
        CaptureSaveLocationManager::setSaveDirectory(CaptureSaveLocationManager::desktopDirectory());
        break;
    case downloadsItem:
        CaptureSaveLocationManager::setSaveDirectory(CaptureSaveLocationManager::downloadsDirectory());
        break;
    case otherItem:
        // Returns straight away because chooseFolder reloads the pop-up itself, even after a
        // cancel.
        chooseFolder();
        return;
    default:
        return;
    }
    // The reload updates the tooltip and drops the item of a previously chosen folder once a
    // well-known one is in use.
    reloadLocationPopup();
}
