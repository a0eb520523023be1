#pragma once

#include "history/HistorySessionSummary.h"
#include "history/HistoryStore.h"
#include "library/HistoryClearRange.h"
#include "ui/SettingsDetailNavigating.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HistoryDetailPage;
class HistoryFilterChip;
class HistoryGridModel;
struct HistoryGridSource;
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
class ReleaseDeferral;

// The capture library: search, filter chips, the day-sectioned grid of every capture, and one
// capture's detail page. It follows the history through its two notifications and opens and reads the
// store on the thread pool; a newer load or search makes an older one's result stale (generations).
class HistoryBrowserView final : public QWidget, public SettingsDetailNavigating {
    Q_OBJECT
public:
    enum class Filter { all, today, withAI };
    // Opens the history (creating and migrating the database, sweeping old images): slow on a large
    // history, so it runs on the thread pool. Throws when the history cannot be opened.
    using StoreOpener = std::function<HistoryStore()>;

    // The history is opened when the view is first shown; until it has been read the view shows its
    // loading state. A failed open shows the error, and "Try Again" opens it once more.
    explicit HistoryBrowserView(StoreOpener openStore, QWidget* parent = nullptr);
    // A history opened already.
    explicit HistoryBrowserView(HistoryStore store, QWidget* parent = nullptr);
    ~HistoryBrowserView() override;

    std::optional<QString> detailNavigationTitle() const override;
    void returnToList() override;

    void reload();
    void showDetail(const QString& sessionID);
    std::optional<CaptureSession> currentDetailSession() const;
    void setQuery(const QString& text); // as typing in the search field does, debounced
    void setFilter(Filter filter);
    // Deletes exactly the given captures (those the clear popover counted) on a worker and reports the
    // outcome when done (an error through presentError). False when no clear could start (history not
    // open, or a clear still running).
    bool clearSessions(HistoryClearRange range, const QStringList& sessionIDs);
    void confirmAndDelete(const QString& sessionID);
    void copyImage(const QString& sessionID);
    void revealFile(const QString& sessionID);
    void openInEditor(const QString& sessionID);
    QMenu* contextMenu(const QString& sessionID);

    // On first showing, the newest captures (this many) are read and shown by themselves; the rest of
    // the history follows.
    static constexpr int firstScreenful = 200;

    // ---- what tests and the window read ----
    const QList<HistorySessionSummary>& summaries() const;
    QStringList visibleSessionIDs() const;
    QString countText() const;
    QString emptyStateTitle() const; // empty while the grid shows captures
    QString emptyStateMessage() const;
    bool isClearEnabled() const;
    bool isShowingDetail() const { return detailSessionID_.has_value(); }
    // Nothing has been read yet: no count, no captures and no empty-library message.
    bool isLoading() const { return loading_; }
    // The newest captures are shown and the rest of the history is being read: no count, no clearing
    // and no empty-state claims until it is.
    bool isReadingRest() const { return readingRest_; }
    // The search text of every capture is read and folded: a keystroke only searches.
    bool isSearchReady() const { return searchIndex_ != nullptr; }
    HistoryGridView* gridView() const { return grid_; }
    HistoryGridModel* gridModel() const { return model_; }
    QLineEdit* searchField() const { return searchField_; }
    HistoryDetailPage* detailPage() const { return detailPage_; }
    HistoryFilterChip* clearButton() const { return clearButton_; }
    const QList<HistoryFilterChip*>& filterChips() const { return chips_; }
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
    struct OpenResult;
    struct LoadResult;
    struct SearchResult;
    void buildListPage();
    void openStore();
    void retry();
    struct PositionRows;
    void startLoad(int generation, bool screenfulFirst);
    void applySummaries(std::shared_ptr<const HistoryGridSource> source, const QString& error, bool complete);
    void runSearch();
    void buildSearchIndex(std::shared_ptr<const HistoryGridSource> source);
    static std::shared_ptr<const PositionRows> positionRowsFor(std::shared_ptr<const HistorySearchIndex> index,
                                                               std::shared_ptr<const HistoryGridSource> source);
    void invalidateSearchIndex();
    void applySearch(const SearchResult& result);
    void refreshVisibleSessions();
    void updateEmptyState(bool hasQuery);
    void renderDetail(bool preserveScroll);
    struct Related;
    void readRelated(const QString& sessionID);
    void scheduleIndexRefresh();
    void showClearPopover();
    bool passesFilter(int row, const QDate& today) const;
    void alignHitsWithSource();
    bool hasQuery() const;
    const HistorySessionSummary* summary(const QString& sessionID) const;
    std::optional<QString> imagePath(const QString& sessionID) const;

    StoreOpener openStore_;
    std::optional<HistoryStore> store_; // none until opened
    bool opening_ = false;
    bool loading_ = true; // until the first read after an open lands
    bool readingRest_ = false;
    bool clearing_ = false; // a clear runs on a worker
    QString openError_;
    QString loadError_;
    std::shared_ptr<const HistoryGridSource> source_;       // the captures read, never null
    std::vector<char> hitRows_;                             // by row of hitsSource_: the query matches
    std::shared_ptr<const HistoryGridSource> hitsSource_;   // the read hitRows_ are rows of
    std::shared_ptr<const PositionRows> positionRows_;      // summary row of each search-index place
    std::shared_ptr<const HistorySearchIndex> hitsIndex_;   // the index hits_ came from: their snippets
    std::shared_ptr<const HistorySearchIndex> searchIndex_; // none while stale
    QString searchError_;
    QString query_;
    Filter filter_ = Filter::all;
    std::optional<QString> detailSessionID_;
    std::optional<CaptureSession> renderedDetailSession_;
    std::shared_ptr<const Related> relatedShown_; // the AI results and chats the detail page shows
    int loadGeneration_ = 0;
    int searchGeneration_ = 0;
    int indexGeneration_ = 0;
    int indexBuildGeneration_ = 0;
    bool indexBuilding_ = false;
    bool searchWaitsForIndex_ = false;
    int loadCount_ = 0;

    QStackedWidget* pages_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QList<HistoryFilterChip*> chips_;
    QLabel* countLabel_ = nullptr;
    HistoryFilterChip* clearButton_ = nullptr;
    QStackedWidget* gridStack_ = nullptr;
    HistoryGridView* grid_ = nullptr;
    HistoryGridModel* model_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QScrollArea* detailScroll_ = nullptr;
    ReleaseDeferral* detailRefresh_ = nullptr;
    HistoryDetailPage* detailPage_ = nullptr;
    QTimer* searchDebounce_ = nullptr;
    QPointer<QFrame> clearPopover_;
};
