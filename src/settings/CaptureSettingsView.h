#pragma once

#include "capture/output/ScreenshotFileNamePopoverViewController.h"
#include "core/AIReasoningEffort.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AIChatModelPickerView;
class AnnotationColorWell;
class PopoverWindow;
class QCheckBox;
class QComboBox;
class QPushButton;
class QLabel;
class SettingsRow;

// Settings → Capture: where captures are saved and how they are named, their format and compression, the
// capture sound, the default annotation colour and the model and prompt memory of intelligent capture.
class CaptureSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit CaptureSettingsView(QWidget* parent = nullptr);

    // The save folder: Pictures, Desktop, Downloads, the chosen folder when it is none of them, then
    // "Other…" which asks for a folder. Each item's data is its tag (LocationItem).
    enum LocationItem { picturesItem = 1, desktopItem = 2, downloadsItem = 3, chosenFolderItem = 4, otherItem = 5 };
    QComboBox* locationPopup() const { return locationPopup_; }
    QComboBox* formatPopup() const { return formatPopup_; }
    QComboBox* compressionPopup() const { return compressionPopup_; }
    QComboBox* soundPopup() const { return soundPopup_; }

    void loadValues();
    void formatChosen(int index);
    void compressionChosen(int index);
    void soundChosen(int index);
    void chooseFolder();
    void reloadLocationPopup();
    void locationChosen(int index);

    // Asks for a folder (the file dialog by default); empty when cancelled. Tests answer instead.
    static void setFolderPickerForTesting(std::function<QString(QWidget*)> picker);

    // Intelligent capture lives in a sibling room; the application connects these when it starts.
    // Opens the suggestion-memory sheet over the given window.
    static inline std::function<void(QWidget* parent)> openSuggestionMemory;
    // Whether the user chose a model of their own for intelligent capture, and switching it: on stores
    // the model in force, off forgets the stored one.
    static inline std::function<bool()> hasCustomIntelligentModel;
    static inline std::function<void(bool custom)> setCustomIntelligentModel;
    // The provider (raw id), model and effort intelligent capture asks with now, and storing a choice
    // of the user's own. Storing posts intelligentModelDidChangeNotification.
    struct IntelligentModelChoice {
        QString provider;
        QString model;
        AIReasoningEffort effort = AIReasoningEffort::low;
    };
    static inline std::function<IntelligentModelChoice()> intelligentModel;
    static inline std::function<void(const IntelligentModelChoice&)> saveIntelligentModel;
    static constexpr const char* intelligentModelDidChangeNotification = "IntelligentCaptureModelPreferencesDidChange";

    QLabel* fileNamePreviewLabel() const { return fileNamePreview_; }
    QPushButton* configureFileNameButton() const { return configureFileNameButton_; }
    ScreenshotFileNamePopoverViewController* fileNamePopover() const { return fileNamePopover_; }
    AnnotationColorWell* defaultAnnotationColorWell() const { return colorWell_; }
    QCheckBox* rememberSwitch() const { return rememberSwitch_; }
    QComboBox* intelligentModelModePopUp() const { return intelligentModePopup_; }
    SettingsRow* intelligentModelRow() const { return intelligentModelRow_; }
    AIChatModelPickerView* intelligentModelPicker() const { return intelligentModelPicker_; }
    PopoverWindow* intelligentModelPopover() const;
    QCheckBox* suggestionMemorySwitch() const { return memorySwitch_; }
    QPushButton* showSuggestionMemoryButton() const { return showMemoryButton_; }

    void updateFileNamePreview();
    void toggleFileNamePopover();
    void defaultAnnotationColorChanged(const QColor& color);
    void toggleRememberLastAnnotationColor(bool on);
    void toggleSuggestionMemory(bool on);
    void showSuggestionMemory();
    void intelligentModelModeChanged(int index);
    void refreshIntelligentModel();
    // The chip's click: opens the model options under it, or closes them when open.
    void toggleIntelligentModelPopover();

private:
    QComboBox* locationPopup_;
    QComboBox* formatPopup_;
    QComboBox* compressionPopup_;
    QComboBox* soundPopup_;
    QLabel* fileNamePreview_;
    QPushButton* configureFileNameButton_;
    QPointer<ScreenshotFileNamePopoverViewController> fileNamePopover_;
    AnnotationColorWell* colorWell_;
    QCheckBox* rememberSwitch_;
    QComboBox* intelligentModePopup_;
    AIChatModelPickerView* intelligentModelPicker_;
    QPointer<PopoverWindow> intelligentModelPopover_;
    // "Custom" chosen while no model is known yet (nothing stored can be read back): the row stays so
    // that the user can pick one.
    bool customChosen_ = false;
    SettingsRow* intelligentModelRow_ = nullptr;
    QCheckBox* memorySwitch_;
    QPushButton* showMemoryButton_;
};
