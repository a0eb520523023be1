#pragma once

#include "history/HistorySessionSummary.h"
#include "history/HistoryStore.h"
#include "library/HistoryClearRange.h"
#include "ui/SettingsDetailNavigating.h"

#include <QHash>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class HistoryDetailPage;
class HistoryGridModel;
class HistoryGridView;
class HistorySearchIndex;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;

// The capture library: search, filter chips, the day-sectioned grid of every capture, and one
// capture's detail page. It follows the history through its two notifications and reads the store
// on the thread pool; a newer load or search makes an older one's result stale (generations).
class HistoryBrowserView final : public QWidget, public SettingsDetailNavigating {
    Q_OBJECT
public:
    enum class Filter { all, today, withAI };

    // store is none when the history could not be opened; openError then says why.
    explicit HistoryBrowserView(std::optional<HistoryStore> store, const QString& openError = {},
                                QWidget* parent = nullptr);
    ~HistoryBrowserView() override;

    std::optional<QString> detailNavigationTitle() const override;
    void returnToList() override;

    void reload();
    void showDetail(const QString& sessionID);
    std::optional<CaptureSession> currentDetailSession() const;
    void setQuery(const QString& text); // as typing in the search field does, debounced
    void setFilter(Filter filter);
    // Deletes exactly the given captures (those the clear popover counted) and reports the outcome.
    bool clearSessions(HistoryClearRange range, const QStringList& sessionIDs);
    void confirmAndDelete(const QString& sessionID);
    void copyImage(const QString& sessionID);
    void revealFile(const QString& sessionID);
    void openInEditor(const QString& sessionID);
    QMenu* contextMenu(const QString& sessionID);

    // ---- what tests and the window read ----
    const QList<HistorySessionSummary>& summaries() const { return summaries_; }
    QStringList visibleSessionIDs() const;
    QString countText() const;
    QString emptyStateTitle() const; // empty while the grid shows captures
    QString emptyStateMessage() const;
    bool isClearEnabled() const;
    bool isShowingDetail() const { return detailSessionID_.has_value(); }
    HistoryGridView* gridView() const { return grid_; }
    HistoryGridModel* gridModel() const { return model_; }
    QLineEdit* searchField() const { return searchField_; }
    HistoryDetailPage* detailPage() const { return detailPage_; }
    QPushButton* clearButton() const { return clearButton_; }
    int loadCount() const { return loadCount_; }
    int searchGeneration() const { return searchGeneration_; }

    // ---- seams (the application's behaviour by default; tests replace them) ----
    std::function<void(const CaptureSession&)> openInEditorHandler;
    std::function<void(const QString&)> openChatHandler;
    std::function<void()> beep;
    std::function<void(const QString&)> presentError;
    std::function<void(const QString&, const QVariantMap&)> track;
    std::function<QDateTime()> now;
    QTimeZone timeZone = QTimeZone::systemTimeZone();

Q_SIGNALS:
    void loadFinished();
    void searchFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct LoadResult;
    struct SearchResult;
    void buildListPage();
    void applySummaries(const QList<HistorySessionSummary>& summaries, const QString& error);
    void runSearch();
    void applySearch(const SearchResult& result);
    void refreshVisibleSessions();
    void updateEmptyState(bool hasQuery);
    void renderDetail(bool preserveScroll);
    void scheduleIndexRefresh();
    void showClearPopover();
    bool passesFilter(const HistorySessionSummary& summary) const;
    bool hasQuery() const;
    const HistorySessionSummary* summary(const QString& sessionID) const;
    std::optional<QString> imagePath(const QString& sessionID) const;

    std::optional<HistoryStore> store_;
    QString openError_;
    QString loadError_;
    QList<HistorySessionSummary> summaries_;
    QHash<QString, int> rowByID_;
    QStringList visibleIDs_;
    QHash<QString, HistorySearchMatch> matches_;
    std::shared_ptr<const HistorySearchIndex> searchIndex_; // none while stale
    QString searchError_;
    QString query_;
    Filter filter_ = Filter::all;
    std::optional<QString> detailSessionID_;
    std::optional<CaptureSession> renderedDetailSession_;
    int loadGeneration_ = 0;
    int searchGeneration_ = 0;
    int indexGeneration_ = 0;
    int loadCount_ = 0;

    QStackedWidget* pages_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QList<QPushButton*> chips_;
    QLabel* countLabel_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QStackedWidget* gridStack_ = nullptr;
    HistoryGridView* grid_ = nullptr;
    HistoryGridModel* model_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QScrollArea* detailScroll_ = nullptr;
    HistoryDetailPage* detailPage_ = nullptr;
    QTimer* searchDebounce_ = nullptr;
    QPointer<QFrame> clearPopover_;
};
