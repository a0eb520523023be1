#pragma once

#include "ai/providers/AIModelInfo.h"
#include "ai/providers/AIProviderID.h"
#include "core/AIReasoningEffort.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class ModelListModel;
class PopoverWindow;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// One provider in the model options' column: its symbol and name, tinted while its list is shown,
// with a dot on the provider the chat uses. A click only shows that provider's models.
class ModelPickerProviderButton final : public QWidget {
    Q_OBJECT
public:
    explicit ModelPickerProviderButton(AIProviderID provider, QWidget* parent = nullptr);
    std::function<void()> onClick;
    void setBrowsing(bool browsing);
    void setActive(bool active);
    bool isBrowsing() const { return isBrowsing_; }
    bool isActive() const { return isActive_; }
    QWidget* activeDot() const { return activeDot_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshAppearance();
    AIProviderID provider_;
    QLabel* iconView_;
    QLabel* titleLabel_;
    QWidget* activeDot_;
    bool isBrowsing_ = false;
    bool isActive_ = false;
    bool isHovered_ = false;
};

// Where the user chooses the provider, model and reasoning effort of chat requests: a column of
// providers to browse, a search over their models (across every provider once something is typed),
// and the efforts of the chosen model. Browsing and searching never change the choice: only choosing
// a model does, and each choice is reported the moment it is made. "Done" only closes.
class AIChatModelOptionsPopover final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(AIProviderID provider, const QString& model)> onProviderSelected;
        std::function<void(const QString& model)> onModelSelected;
        std::function<void(AIReasoningEffort effort)> onReasoningEffortSelected;
    };
    struct Row {
        enum class Kind { header, model, custom, message };
        Kind kind = Kind::message;
        QString text; // header title, typed id or message
        AIModelInfo model;
        AIProviderID provider = AIProviderID::glintframe;
    };

    AIChatModelOptionsPopover(AIProviderID provider, const QString& model, AIReasoningEffort effort,
                              bool requiresVisionCapableModel, Callbacks callbacks, QWidget* parent = nullptr);
    ~AIChatModelOptionsPopover() override;
    // Builds the popover and shows it at the anchor. `remembersChatModelSelection` is off for choices
    // that must not become the chat window's remembered model of a provider.
    static PopoverWindow* present(QWidget* anchor, AIProviderID provider, const QString& model,
                                  AIReasoningEffort effort, bool requiresVisionCapableModel, Callbacks callbacks,
                                  bool remembersChatModelSelection = true);

    // The providers offered: configured and enabled ones in the catalogue's order, and the current one
    // always (first when it would not be listed).
    static QList<AIProviderID> offeredProviders(AIProviderID current);
    // Replaces the fetch of a provider's model list (tests count and answer it).
    static std::function<void(AIProviderID, std::function<void(const QList<AIModelInfo>&)>)>& fetcher();

    // Closes the popover; set by whoever shows it.
    QPointer<PopoverWindow> popover;
    bool remembersChatModelSelection = true;

    AIProviderID provider() const { return selectedProvider_; }
    AIProviderID browsingProvider() const { return browsingProvider_; }
    const QString& selectedModelID() const { return selectedModelID_; }
    AIReasoningEffort selectedReasoningEffort() const { return selectedEffort_; }
    const QList<AIProviderID>& providers() const { return providers_; }
    const QSet<AIProviderID>& fetchedProviders() const { return fetchedProviders_; }
    const QList<Row>& rows() const { return rows_; }
    // The highlighted row, or -1.
    int highlightedRow() const;
    static QString selectionKey(const Row& row);

    QLineEdit* searchField() const { return searchField_; }
    QListView* tableView() const { return tableView_; }
    ModelPickerProviderButton* providerButton(AIProviderID provider) const { return providerButtons_.value(provider); }
    QWidget* effortControl() const { return effortControl_; }
    QLabel* effortStatusLabel() const { return effortStatusLabel_; }
    QPushButton* doneButton() const { return doneButton_; }
    QSize sizeHint() const override;

    void browseProvider(AIProviderID provider);
    void selectModel(const QString& modelID, AIProviderID provider);
    void chooseRow(int row, bool closing);
    void selectRow(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildView();
    void refreshProviderButtons();
    void refreshEffortControl(bool notify);
    void effortChosen(int position);
    void rebuildRows(bool preserving);
    void showRows();
    void reselectCurrentModelRow();
    void loadModelsIfNeeded(AIProviderID provider);
    QList<AIModelInfo> availableModels(AIProviderID provider) const;
    bool isCurrentModelRow(int row) const;
    bool handleSearchKey(int key);
    void closePopover();

    QList<AIProviderID> providers_;
    bool requiresVision_;
    AIProviderID selectedProvider_;
    QString selectedModelID_;
    AIProviderID browsingProvider_;
    AIReasoningEffort selectedEffort_;
    QList<AIReasoningEffort> supportedEfforts_;
    QHash<AIProviderID, QList<AIModelInfo>> modelsByProvider_;
    QSet<AIProviderID> loadingProviders_;
    QSet<AIProviderID> fetchedProviders_;
    QList<Row> rows_;
    QString query_;
    Callbacks callbacks_;

    QLineEdit* searchField_ = nullptr;
    QListView* tableView_ = nullptr;
    ModelListModel* listModel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QHash<AIProviderID, ModelPickerProviderButton*> providerButtons_;
    QWidget* effortControl_ = nullptr;
    QHBoxLayout* effortSegments_ = nullptr;
    QButtonGroup* effortGroup_ = nullptr;
    QLabel* effortStatusLabel_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};
