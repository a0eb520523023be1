/*
 * Declares the settings pane that holds a list page and a detail page over one private copy of the
 * user's actions. The copy, the selected index and a few flags are the state shared by the
 * methods. The public methods offer the same operations as the controls, so the settings window
 * and the tests can drive the pane without clicks. List rows and their drag rules come from the
 * list model, while the icon button and its popover serve the detail page.
 */
#pragma once

#include "ai/actions/AIAction.h"
#include "ai/providers/AIProviderID.h"
#include "ui/SettingsDetailNavigating.h"

#include <QPointer>
#include <QWidget>

// Forward declarations are enough here because the class holds these types through pointers and
// references. Code that calls into a control returned by an accessor must include that control's
// own header.
class ActionIconButton;
class ActionListModel;
class ActionStore;
class ModelService;
class PopoverWindow;
class PromptTextEdit;
class PromptVariableFloatButton;
class QComboBox;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class SearchableModelDropdownView;
class SettingsCardBox;
class SettingsPane;
class SymbolView;
class SystemLabel;

// Settings → AI Actions: the list of the user's actions (reorder by dragging, add, reset) and one
// action's page (icon, name, provider, model, input, prompt). Every change is written to the store at
// once; the store's change notification brings changes made elsewhere back, except while the pane
// writes its own in-place edits (so typing never rebuilds the page).
class AIActionsSettingsView : public QWidget, public SettingsDetailNavigating {
    Q_OBJECT
public:
    AIActionsSettingsView(ActionStore& actionStore, ModelService& modelService, QWidget* parent = nullptr);
    ~AIActionsSettingsView() override;

    std::optional<QString> detailNavigationTitle() const override;
    void returnToList() override;

    bool isShowingDetail() const { return isShowingDetail_; }
    // Returns a reference to the view's own list, so its contents change with later edits and
    // reloads. Copy it to compare before and after; QList shares its data, which keeps the copy
    // cheap.
    const QList<AIAction>& actions() const { return actions_; }
    int selectedIndex() const { return selectedIndex_; }
    const AIAction* selectedAction() const;

    void reloadFromStore();
    void showDetailPage();
    void addAction();
    void deleteSelectedAction();
    void resetToBuiltIns();
    // A drop at insertion point `to` of the row `from`; false when refused.
    bool moveAction(int from, int to);
    // The raw value is the string form kept in AIAction::provider. Turning it into an AIProviderID
    // can fail, and a list row then shows "Default provider".
    void selectProviderByRawValue(const QString& raw);
    // True stands for the choice that a list row shows as "Extracted text", false for "Full
    // screenshot".
    void setInputChoice(bool usesExtractedText);
    void insertPromptVariable(const QString& token);
    void chooseModel(const QString& modelID);
    void chooseIcon(const QString& symbol);
    void openIconPicker();

    static QString shortcutHintText(int position);
    static AIProviderID defaultProviderID();
    // Whether a variable inserted at p needs a space before / after it.
    bool needsSpaceBeforeVariable(int position) const;
    bool needsSpaceAfterVariable(int position) const;

    // The controls, for the settings window and the tests.
    QListView* listView() const { return listView_; }
    ActionListModel* listModel() const { return model_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* resetButton() const { return resetButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QLineEdit* nameField() const { return nameField_; }
    SystemLabel* shortcutHintLabel() const { return shortcutHintLabel_; }
    QComboBox* providerPopUp() const { return providerPopUp_; }
    SearchableModelDropdownView* modelDropdownView() const { return modelDropdown_; }
    QRadioButton* fullScreenshotRadio() const { return fullRadio_; }
    QRadioButton* textScreenshotRadio() const { return textRadio_; }
    SettingsCardBox* fullScreenshotChoiceCard() const { return fullCard_; }
    SettingsCardBox* textScreenshotChoiceCard() const { return textCard_; }
    PromptTextEdit* promptTextView() const { return promptView_; }
    SettingsCardBox* promptCard() const { return promptCard_; }
    PromptVariableFloatButton* ocrVariableChip() const { return ocrChip_; }
    ActionIconButton* detailIconButton() const { return iconButton_; }
    // Defined out of line because PopoverWindow is incomplete here, and QPointer needs the full
    // type to cast its stored object pointer back. The result can be null.
    PopoverWindow* iconPopover() const;
    SettingsPane* listPane() const { return listPane_; }
    SettingsPane* detailPane() const { return detailPane_; }

protected:
    // Qt calls this for objects on which the view was installed as a filter. Returning true
    // swallows the event, so the watched control would never see that key press or focus change.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildListPage();
    void buildDetailPage();
    // Qt makes radio buttons exclusive on their own when they share a parent. Radios that end up
    // in separate cards need a button group or code to keep one of them checked.
    QWidget* makeInputChoiceCard(QRadioButton* radio, const QString& symbol, const QString& detail);
    void loadSelectedAction();
    void updateControlStates();
    void commitSelectedAction(const AIAction& action);
    void populateProviderPopUp(const AIAction* action);
    void providerChanged();
    void nameEdited(const QString& text);
    void promptEdited();
    void updateVariableChip();
    void updateInputChoiceAppearance();
    void updatePromptFocusBorder();
    void selectRow(int row);
    // The last argument has three states: true, false and not given. Don't collapse it to a plain
    // bool, since "not given" would then look like "unavailable".
    QString resolvedModel(AIProviderID provider, const std::optional<QString>& preferred, bool requiresVision,
                          std::optional<bool> forcedAvailable) const;

    // Both are held by reference and not owned, so the store and the service must outlive this
    // view.
    ActionStore& actionStore_;
    ModelService& modelService_;
    QList<AIAction> actions_;
    // Starts at 0 even while the list is empty, so the index alone doesn't prove that an action
    // exists. Check it against the size of actions_ before use.
    int selectedIndex_ = 0;
    bool isShowingDetail_ = false;
    bool isInternalStoreUpdate_ = false;
    // Qt's combo boxes and text editors also signal changes made from code. Without a flag for the
    // time the page is being filled, loading an action could pass for a user's edit.
    bool isLoading_ = false;
    bool isEditingPrompt_ = false;

    // These pointers start null, and the accessors above hand them out unchecked, so a page must
    // be built before its controls are used.
    SettingsPane* listPane_ = nullptr;
    SettingsPane* detailPane_ = nullptr;
    QListView* listView_ = nullptr;
    ActionListModel* model_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    ActionIconButton* iconButton_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    SystemLabel* shortcutHintLabel_ = nullptr;
    QComboBox* providerPopUp_ = nullptr;
    SearchableModelDropdownView* modelDropdown_ = nullptr;
    QRadioButton* fullRadio_ = nullptr;
    QRadioButton* textRadio_ = nullptr;
    SettingsCardBox* fullCard_ = nullptr;
    SettingsCardBox* textCard_ = nullptr;
    SymbolView* fullIcon_ = nullptr;
    SymbolView* textIcon_ = nullptr;
    SettingsCardBox* promptCard_ = nullptr;
    PromptTextEdit* promptView_ = nullptr;
    PromptVariableFloatButton* ocrChip_ = nullptr;
    // Unlike the raw pointers above, this one turns null by itself when the popover is destroyed,
    // so a popover that is deleted on closing leaves no dangling pointer.
    QPointer<PopoverWindow> iconPopover_;
};
