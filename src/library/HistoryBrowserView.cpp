/*
 * Presents the screenshot history as a grid that can be searched and filtered, with a detail page
 * for one capture, and keeps the history's reads, searches, deletes and clears on a worker pool.
 * Showing the view or a change notice calls reload, which opens the store if need be and reads the
 * summaries into a shared, constant source_; applySummaries then leads, through a search if there
 * is a query, to refreshVisibleSessions, which fills the grid. Generation counters are raised
 * before new work starts, so that late results are recognised and dropped. Row numbers belong to
 * one read; session ids carry over between reads.
 */
#include "library/HistoryBrowserView.h"

#include "ai/chat/AIChatManager.h"
#include "ai/chat/ChatDisplayHelpers.h"
#include "capture/engine/CaptureEngine.h"
#include "core/Analytics.h"
#include "history/HistoryDatabase.h"
#include "history/HistorySearchIndex.h"
#include "history/HistoryThumbnailLoader.h"
#include "library/HistoryClearRangeRow.h"
#include "library/HistoryDetailPage.h"
#include "library/HistoryFilterChip.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "library/HistoryLibraryText.h"
#include "platform/BackgroundThread.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/FutureWatch.h"
#include "platform/ImageCodec.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "ui/HistorySoftButton.h"
#include "ui/ReleaseDeferral.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorotask.h>

namespace {
// Each edit restarts the timer, so a search starts 150 ms after the last one: keys at 0, 100 and
// 200 ms give one search at 350 ms.
constexpr int kSearchDebounceMs = 150;
// Notices at 0, 400 and 900 ms lead to a single reload at 1500 ms, because each notice makes the
// waits before it void.
constexpr qint64 kIndexRefreshDelayMs = 600;
const QString kNoScreenshots = QStringLiteral("No screenshots yet");
const QString kReadError = QStringLiteral("Couldn't read your screenshot history");
} // namespace

// Either store is set or error holds text; the worker fills in a general message when the
// exception brought none.
struct HistoryBrowserView::OpenResult {
    std::optional<HistoryStore> store;
    QString error;
};

// On an error source stays null and complete stays true, so a failed first pass ends the load
// instead of starting the second one.
struct HistoryBrowserView::LoadResult {
    std::shared_ptr<const HistoryGridSource> source;
    QString error;
    bool complete = true;         // false: the newest captures only, the rest is read next
    bool indexCoversRead = false; // the search index holds exactly the captures read
};

// The summary row of every place of a search index, for one read of the history.
struct HistoryBrowserView::PositionRows {
    // The index and the read these rows were worked out for. A search compares both pointers
    // before it uses the rows again, and holding them here keeps their addresses from being reused
    // by a newer object.
    std::shared_ptr<const HistorySearchIndex> index;
    std::shared_ptr<const HistoryGridSource> source;
    std::vector<int> rows; // -1: not in this read
};

// When reading the text fails, just source and error are set: index and positions are null and
// hitRows is empty.
struct HistoryBrowserView::SearchResult {
    std::shared_ptr<const HistorySearchIndex> index;
    std::shared_ptr<const HistoryGridSource> source;
    std::shared_ptr<const PositionRows> positions;
    std::vector<char> hitRows; // by row of source; snippets are built only for the cards painted
    QString error;
};

// The opener gets its own copy of the store before the body moves the argument into store_. With
// store_ set, the first reload reads at once instead of going through openStore.
HistoryBrowserView::HistoryBrowserView(HistoryStore store, QWidget* parent)
    : HistoryBrowserView([store] { return store; }, parent) {
    store_ = std::move(store);
}

// Nothing is opened here; the first showEvent does that through reload. source_ starts as an empty
// source rather than null, and applySummaries keeps it so, because the rest of the class
// dereferences it without a test.
HistoryBrowserView::HistoryBrowserView(StoreOpener openStore, QWidget* parent)
    : QWidget(parent), openStore_(std::move(openStore)), source_(HistoryGridSource::make({}, timeZone)) {
    // These handlers are defaults that can be replaced. The open, beep and error handlers are
    // tested before they are called; track and now are not, so a replacement for those two has to
    // be callable.
    openInEditorHandler = [](const CaptureSession& session) {
        CaptureEngine::shared().openHistorySessionInEditor(session);
    };
    openChatHandler = [](const QString& id) { AIChatManager::openChatSession(id); };
    beep = [] { QApplication::beep(); };
    presentError = [this](const QString& text) { QMessageBox::warning(window(), QStringLiteral("Library"), text); };
    track = [](const QString& event, const QVariantMap& properties) { Analytics::track(event, properties); };
    now = [] { return Clock::shared().now(); };

    pages_ = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pages_);
    buildListPage();
    detailScroll_ = new QScrollArea;
    detailScroll_->setWidgetResizable(true);
    detailScroll_->setFrameShape(QFrame::NoFrame);
    // The scroll area must be able to take the focus, since the Return shortcuts below work only
    // while the focus is inside it.
    detailScroll_->setFocusPolicy(Qt::StrongFocus);
    // A capture that changes while the user presses one of its page's buttons is shown anew after the
    // release, so that the click reaches the button pressed.
    detailRefresh_ = new ReleaseDeferral(detailScroll_, [this] { renderDetail(true); });
    // Return on the detail page is "Open in Editor", as long as there is an image to open.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* open = new QShortcut(QKeySequence(key), detailScroll_);
        // Limited to the detail page and its children, so that Return in the search field or on
        // the grid keeps its own meaning.
        open->setContext(Qt::WidgetWithChildrenShortcut);
        connect(open, &QShortcut::activated, this, [this] {
            // detailPage_ is null until a capture has been opened for the first time.
            if (detailPage_ && detailPage_->openButton()->isEnabled())
                detailPage_->openButton()->click();
        });
    }
    pages_->addWidget(listPage_);
    pages_->addWidget(detailScroll_);
    pages_->setCurrentWidget(listPage_);

    auto& center = NotificationCenter::defaultCenter();
    // The index is dropped before the reload, so the load starts without it and a new one is built
    // from the text as it is now.
    center.addObserver(QString::fromLatin1(HistoryNotifications::historyDidChange), this, [this](const Notification&) {
        invalidateSearchIndex();
        reload();
    });
    center.addObserver(QString::fromLatin1(HistoryNotifications::historySearchIndexDidChange), this,
                       [this](const Notification&) {
                           // The old text is dropped at once, so a search typed before the delayed
                           // reload reads the new text; the reload itself waits for the burst to
                           // end.
                           invalidateSearchIndex();
                           scheduleIndexRefresh();
                       });
    refreshVisibleSessions();
}

HistoryBrowserView::~HistoryBrowserView() = default;

void HistoryBrowserView::buildListPage() {
    listPage_ = new QWidget;
    auto* layout = new QVBoxLayout(listPage_);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(12);

    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("librarySearch"));
    searchField_->setPlaceholderText(QStringLiteral("Search text in screenshots, titles, and AI results"));
    searchField_->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(20, 0, 20, 0);
    searchRow->addWidget(searchField_);
    layout->addLayout(searchRow);
    searchDebounce_ = new QTimer(this);
    searchDebounce_->setSingleShot(true);
    searchDebounce_->setInterval(kSearchDebounceMs);
    // start() on a running timer begins the interval again. query_ keeps the old text until the
    // timer fires, so the grid, the snippets and the messages stay in step with one another while
    // the user types.
    connect(searchField_, &QLineEdit::textChanged, this, [this] { searchDebounce_->start(); });
    connect(searchDebounce_, &QTimer::timeout, this, [this] {
        query_ = searchField_->text().trimmed();
        runSearch();
    });

    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(20, 0, 20, 0);
    filterRow->setSpacing(4);
    auto* group = new QButtonGroup(this);
    // The position of a title is its button id, which is cast straight to Filter, and setFilter
    // compares the same number. This order and that of the enum must therefore change together.
    const QStringList titles = {QStringLiteral("All"), QStringLiteral("Today"), QStringLiteral("With AI Results")};
    for (int i = 0; i < titles.size(); ++i) {
        auto* chip = new HistoryFilterChip(titles.at(i));
        chip->setObjectName(QStringLiteral("filterChip%1").arg(i));
        chip->setCheckable(true);
        chip->setChosen(i == 0);
        group->addButton(chip, i);
        chips_ << chip;
        filterRow->addWidget(chip);
    }
    // idClicked comes from user clicks. A filter set from code goes through setFilter as well,
    // which marks the chips itself.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { setFilter(Filter(id)); });
    filterRow->addSpacing(12);
    filterRow->addStretch(1);
    countLabel_ = new QLabel;
    countLabel_->setObjectName(QStringLiteral("libraryCount"));
    countLabel_->setTextFormat(Qt::PlainText);
    filterRow->addWidget(countLabel_);
    filterRow->addSpacing(10);
    clearButton_ = new HistoryFilterChip(QStringLiteral("Clear"), QStringLiteral("trash"));
    clearButton_->setObjectName(QStringLiteral("libraryClear"));
    clearButton_->setToolTip(QStringLiteral("Clear screenshot history"));
    // Stays off until refreshVisibleSessions finds a complete read with at least one capture.
    clearButton_->setEnabled(false);
    connect(clearButton_, &QAbstractButton::clicked, this, &HistoryBrowserView::showClearPopover);
    filterRow->addWidget(clearButton_);
    layout->addLayout(filterRow);

    model_ = new HistoryGridModel(this);
    model_->setTimeZone(timeZone);
    grid_ = new HistoryGridView;
    grid_->setGridModel(model_);
    // Here and in the two connections below the index is turned into an id at once, because a
    // reload may replace the rows while a menu or a dialog is open.
    grid_->menuProvider = [this](const QModelIndex& index) { return contextMenu(model_->sessionID(index)); };
    connect(grid_, &HistoryGridView::openRequested, this,
            [this](const QModelIndex& index) { showDetail(model_->sessionID(index)); });
    connect(grid_, &HistoryGridView::deleteRequested, this,
            [this](const QModelIndex& index) { confirmAndDelete(model_->sessionID(index)); });

    emptyState_ = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->addStretch(1);
    emptyTitle_ = new QLabel;
    emptyTitle_->setTextFormat(Qt::PlainText);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    QFont titleFont = emptyTitle_->font();
    titleFont.setWeight(QFont::Medium);
    emptyTitle_->setFont(titleFont);
    emptyMessage_ = new QLabel;
    emptyMessage_->setObjectName(QStringLiteral("libraryEmptyMessage"));
    emptyMessage_->setTextFormat(Qt::PlainText);
    emptyMessage_->setAlignment(Qt::AlignCenter);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setMaximumWidth(320);
    retryButton_ = new QPushButton(QStringLiteral("Try Again"));
    retryButton_->setObjectName(QStringLiteral("libraryRetry"));
    connect(retryButton_, &QPushButton::clicked, this, &HistoryBrowserView::retry);
    emptyLayout->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    // Centred by a row of its own rather than by an alignment flag, which would size the wrapping text
    // by its one-line hint and cut its second line off.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    // With 100 against 1 on either side the label gets nearly the whole width until it reaches its
    // 320 px maximum; the two sides share what is left.
    messageRow->addWidget(emptyMessage_, 100);
    messageRow->addStretch(1);
    emptyLayout->addLayout(messageRow);
    emptyLayout->addWidget(retryButton_, 0, Qt::AlignHCenter);
    // Twice the stretch of the top, so the block sits above the middle: of 300 px to spare, 100 go
    // above it and 200 below.
    emptyLayout->addStretch(2);

    gridStack_ = new QStackedWidget;
    gridStack_->addWidget(grid_);
    gridStack_->addWidget(emptyState_);
    layout->addWidget(gridStack_, 1);
}

void HistoryBrowserView::showEvent(QShowEvent* event) {
    // History may have changed while the view was hidden, so each show reads again. The load also
    // prepares the search index, which buildSearchIndex refuses to do for a hidden view.
    QWidget::showEvent(event);
    reload();
}

// Raising indexGeneration_ makes a delayed refresh wake up without reloading; nothing is lost, as
// the next show reloads anyway.
void HistoryBrowserView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Work in flight is left to finish; its result is dropped when it is stale.
    ++indexGeneration_;
}

// ---- opening and loading -------------------------------------------------------------------------

void HistoryBrowserView::openStore() {
    if (opening_)
        return; // the open in flight loads when it lands
    // Set until the result lands, so that several reloads in the meantime share one open.
    opening_ = true;
    // The watcher is a child of the view: if the view is destroyed first, the watcher goes with it
    // and the handler below does not run on a dead object.
    auto* watcher = new QFutureWatcher<OpenResult>(this);
    connect(watcher, &QFutureWatcher<OpenResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        opening_ = false;
        OpenResult result = watcher->result();
        if (result.store) {
            store_ = std::move(result.store);
            openError_.clear();
            // An index or a build belonging to an earlier store must not answer for this one.
            invalidateSearchIndex();
            reload();
            return;
        }
        openError_ = result.error;
        // A null source stands for an empty history, and the error text makes the grid give way to
        // the message with its retry button.
        applySummaries(nullptr, openError_, true);
        Q_EMIT loadFinished();
    });
    // The opener is copied into the task, so the worker does not touch the view, which may be
    // destroyed while the open is running.
    watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(), [open = openStore_] {
        OpenResult result;
        try {
            result.store.emplace(open());
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        }
        // An empty error would look to reload like a history not yet opened, and it would start
        // another open instead of showing the failure.
        if (!result.store && result.error.isEmpty())
            result.error = QStringLiteral("The history database can't be opened.");
        return result;
    }));
}

// After a failed open the kept openError_ stops reload from trying again, so this is the way back
// to a new attempt. With a store already open, a plain reload is enough.
void HistoryBrowserView::retry() {
    invalidateSearchIndex();
    if (store_) {
        reload();
        return;
    }
    // Back to the loading state while the history opens again.
    openError_.clear();
    loadError_.clear();
    // Shows the bare grid in place of the error until the open has answered.
    loading_ = true;
    refreshVisibleSessions();
    openStore();
}

void HistoryBrowserView::reload() {
    // Raised before the store is looked at, so a load already under way is dropped when it lands,
    // even if this call ends in an open or an error.
    const int generation = ++loadGeneration_;
    ++loadCount_;
    // Without a store there are two cases: no error yet means that the open is still to be made or
    // under way, while a kept error is shown again without another attempt.
    if (!store_) {
        if (openError_.isEmpty())
            openStore();
        else
            applySummaries(nullptr, openError_, true);
        return;
    }
    // Nothing shown yet: the newest captures are read by themselves first, so that a large history
    // paints its first screen without waiting for the whole of it.
    startLoad(generation, loading_ || readingRest_);
}

// Reads in one or two passes. With screenfulFirst the newest captures are read; if they fill the
// screenful they are applied as incomplete, and the handler calls this again for the whole history
// under the same generation. A shorter first read already is the whole history and goes on as the
// complete result.
void HistoryBrowserView::startLoad(int generation, bool screenfulFirst) {
    auto* watcher = new QFutureWatcher<LoadResult>(this);
    connect(watcher, &QFutureWatcher<LoadResult>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // This also stops the second pass when a reload came in during the first one, as that
        // reload does both passes itself.
        if (generation != loadGeneration_)
            return; // a newer load is on its way
        LoadResult result = watcher->result();
        // An incomplete or failed read does not touch the index: its list of captures cannot tell
        // whether the index is out of date.
        if (result.complete && result.error.isEmpty()) {
            // Before the summaries apply, so that the search they rerun waits for this text.
            if (!result.indexCoversRead) // captures came or went without a word (another writer)
                invalidateSearchIndex();
            buildSearchIndex(result.source);
        }
        applySummaries(std::move(result.source), result.error, result.complete);
        // loadFinished waits for the second pass; listeners are not told about the first
        // screenful.
        if (!result.complete) {
            startLoad(generation, false);
            return;
        }
        Q_EMIT loadFinished();
    });
    // Everything the worker needs is copied here on the UI thread, including the time and the
    // index of this moment, so it shares no changing state with the view.
    watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(), [store = *store_, when = now(), zone = timeZone,
                                                                     screenfulFirst, index = searchIndex_] {
        LoadResult result;
        std::optional<QList<HistorySessionSummary>> summaries;
        try {
            if (screenfulFirst) {
                summaries = store.newestSessionSummaries(firstScreenful);
                // A read of exactly firstScreenful rows counts as incomplete too, because more
                // captures may lie behind it; the second pass then settles it.
                if (summaries->size() >= firstScreenful) {
                    result.complete = false;
                    result.source = HistoryGridSource::make(std::move(*summaries), zone);
                    return result;
                }
            }
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
            return result;
        }
        // Left to the complete pass, since the quick one has returned by now and the first paint
        // does not wait for files to be removed.
        try {
            store.applyImageRetention(when, AppPreferences::historyImageRetention());
        } catch (const std::exception&) {
            // A file that cannot be removed now is removed by a later pass.
        }
        try {
            if (!summaries) // else the first screenful was the whole history
                summaries = store.sessionSummaries();
            // Equal size and each read id found in the index together mean the same set. With an
            // index of a, b, c and a read of a, b, d the sizes agree but d is missing, so the
            // result is false. A null index gives false as well, and the handler then marks a
            // build begun earlier as out of date.
            result.indexCoversRead =
                index && index->size() == summaries->size() &&
                std::all_of(summaries->cbegin(), summaries->cend(),
                            [&](const HistorySessionSummary& s) { return index->contains(s.session.id); });
            result.source = HistoryGridSource::make(std::move(*summaries), zone);
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        }
        return result;
    }));
}

void HistoryBrowserView::applySummaries(std::shared_ptr<const HistoryGridSource> source, const QString& error,
                                        bool complete) {
    // Held to the end of the function, so that a large read is not freed in the middle of the
    // update while the new one is being put in place.
    std::shared_ptr<const HistoryGridSource> previous = std::move(source_);
    // An error leaves an empty source behind, not null; code that uses source_ relies on this.
    source_ = source ? std::move(source) : HistoryGridSource::make({}, timeZone);
    loadError_ = error;
    // Both flags must be settled before the refresh below, which decides from them whether the
    // count, Clear and the messages may be shown.
    loading_ = false;
    readingRest_ = !complete;
    // The open capture is not in the new read, so its page has nothing left to act on.
    if (detailSessionID_ && !currentDetailSession())
        returnToList();
    // Old hits do not cover the new read, so the search runs again and refreshes the grid when it
    // ends. Until then the grid keeps its previous rows.
    if (hasQuery())
        runSearch();
    else
        refreshVisibleSessions();
    // The page is built again only when its capture differs from the one rendered, so an unrelated
    // change leaves the open page alone.
    const std::optional<CaptureSession> shown = currentDetailSession();
    if (shown && shown != renderedDetailSession_)
        detailRefresh_->request();
    // Freeing a large read (every capture's recognised text) is left to the pool.
    if (previous.use_count() == 1)
        BackgroundThread::pool().start([previous = std::move(previous)]() mutable { previous.reset(); });
}

// The reference points into source_, so take a copy if the list is needed beyond the next load.
const QList<HistorySessionSummary>& HistoryBrowserView::summaries() const {
    return source_->summaries;
}

// ---- search and filter --------------------------------------------------------------------------

void HistoryBrowserView::setQuery(const QString& text) {
    // Goes through the field and therefore through the debounce: query_ changes 150 ms later, and
    // setting the text already there starts no search.
    searchField_->setText(text);
}

// Needs no new search: hitRows_ covers the whole read, and the filter is laid over it at each
// refresh.
void HistoryBrowserView::setFilter(Filter filter) {
    filter_ = filter;
    for (int i = 0; i < chips_.size(); ++i)
        chips_.at(i)->setChosen(i == int(filter));
    refreshVisibleSessions();
}

// Judged by the terms and not by the text, as runSearch does. A query that yields no terms lists
// the captures as if the field were empty.
bool HistoryBrowserView::hasQuery() const {
    return !historySearchTerms(query_).isEmpty();
}

void HistoryBrowserView::invalidateSearchIndex() {
    // positionRows_ may stay: it names the index it was made for, so a search with a newer index
    // finds that they differ and works the rows out again.
    searchIndex_.reset();
    ++indexBuildGeneration_; // a build under way reads what is no longer current
}

// The search text of a large history takes seconds to read and fold: it is made ready while the user
// looks, so that the first keystroke only searches.
std::shared_ptr<const HistoryBrowserView::PositionRows>
HistoryBrowserView::positionRowsFor(std::shared_ptr<const HistorySearchIndex> index,
                                    std::shared_ptr<const HistoryGridSource> source) {
    // Both arguments must be non-null. If the index holds c, a, x at places 0 to 2 and the read
    // has a, b, c in rows 0 to 2, rows becomes 2, 0, -1: x is not in this read.
    auto made = std::make_shared<PositionRows>();
    made->rows.resize(size_t(index->positionCount()));
    for (int place = 0; place < index->positionCount(); ++place)
        made->rows[size_t(place)] = source->rowByID.value(index->idAt(place), -1);
    // Moved only after the loop, which still reads through both pointers.
    made->index = std::move(index);
    made->source = std::move(source);
    return made;
}

// Starts at most one build at a time. If the text changes during a build, that build is marked
// stale by the generation and its end starts the next one. A hidden view builds nothing; the load
// of its next show calls this again.
void HistoryBrowserView::buildSearchIndex(std::shared_ptr<const HistoryGridSource> source) {
    if (!store_ || searchIndex_ || indexBuilding_ || !isVisible())
        return;
    indexBuilding_ = true;
    const int generation = indexBuildGeneration_;
    auto* watcher = new QFutureWatcher<std::shared_ptr<const PositionRows>>(this);
    connect(watcher, &QFutureWatcher<std::shared_ptr<const PositionRows>>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Cleared before the waiting search is run, or runSearch would see a build under way and
        // wait again.
        indexBuilding_ = false;
        // A stale build is not stored. A current one may still be null when the read failed; it is
        // not tried again here.
        const bool current = generation == indexBuildGeneration_;
        if (current && watcher->result()) {
            // The index and its rows are stored as a pair, so the next search finds them fitting
            // and skips the lookup by id.
            searchIndex_ = watcher->result()->index;
            positionRows_ = watcher->result();
        }
        if (searchWaitsForIndex_) {
            searchWaitsForIndex_ = false;
            runSearch(); // reads the text itself when this build failed or went stale
        }
        if (!current)
            buildSearchIndex(source_);
    });
    watcher->setFuture(QtConcurrent::run(
        &BackgroundThread::pool(),
        [store = *store_, source = std::move(source)]() -> std::shared_ptr<const PositionRows> {
            // An exception becomes a null result, so a failure in this preparation stays silent
            // until the user searches.
            try {
                // The rows of the read shown are worked out too: the first keystroke only matches.
                return positionRowsFor(std::make_shared<const HistorySearchIndex>(store.searchDocuments(),
                                                                                  HistorySearchIndex::Urgency::ahead),
                                       source);
            } catch (const std::exception&) {
                return nullptr; // the next search reads again and shows the error
            }
        }));
}

// Takes one of three ways: it waits for a build under way, clears the hits when there is nothing
// to search for, or matches on the pool. With no index and no build it reads the text itself, and
// applySearch keeps that index for the next keystroke.
void HistoryBrowserView::runSearch() {
    // Raised before any of the early returns, so that clearing the field or waiting for a build
    // also makes an older search void.
    const int generation = ++searchGeneration_;
    const QStringList terms = historySearchTerms(query_);
    if (!terms.isEmpty() && store_ && !searchIndex_ && indexBuilding_) {
        // No terms are stored: the search run after the build takes query_ as it is then, so words
        // typed meanwhile are included.
        searchWaitsForIndex_ = true; // the text is being read already: the build runs this search
        return;
    }
    if (terms.isEmpty() || !store_) { // without a history nothing matches; the load after its open searches
        hitRows_.clear();
        // The empty hits are marked as belonging to this read, which lets alignHitsWithSource
        // return at once.
        hitsSource_ = source_;
        hitsIndex_.reset();
        searchError_.clear();
        refreshVisibleSessions();
        Q_EMIT searchFinished();
        return;
    }
    auto* watcher = new QFutureWatcher<SearchResult>(this);
    connect(watcher, &QFutureWatcher<SearchResult>::finished, this,
            [this, watcher, generation, indexGeneration = indexBuildGeneration_] {
                watcher->deleteLater();
                if (generation != searchGeneration_)
                    return; // the user typed on; a newer search answers
                // Taken before applySearch overwrites them. If the history changed while this
                // search ran, its hits are still shown, but the index it used must not replace the
                // state left by the invalidation, or later searches would use old text.
                const std::shared_ptr<const HistorySearchIndex> keptIndex = searchIndex_;
                const std::shared_ptr<const PositionRows> keptPositions = positionRows_;
                applySearch(watcher->result());
                if (indexGeneration != indexBuildGeneration_) { // it answers, but the history changed meanwhile
                    searchIndex_ = keptIndex;
                    positionRows_ = keptPositions;
                }
                Q_EMIT searchFinished();
            });
    // The task works on copies and shared constant objects; typing on or a new load replaces the
    // members without disturbing it.
    watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(), [store = *store_, index = searchIndex_, terms,
                                                                     source = source_, positions = positionRows_] {
        SearchResult result;
        result.index = index;
        result.source = source;
        // No index was ready when the search began, so the text is read here and a failure reaches
        // the user through searchError_.
        if (!result.index) {
            QHash<QString, HistorySearchDocument> documents;
            try {
                documents = store.searchDocuments();
            } catch (const std::exception& e) {
                result.error = QString::fromUtf8(e.what());
                return result;
            }
            // Urgency::ahead is left out here, as the user is waiting for this one.
            result.index = std::make_shared<const HistorySearchIndex>(documents);
        }
        result.positions = positions;
        // Once per read and index: after that a keystroke turns hits into rows without a lookup.
        if (!positions || positions->index != result.index || positions->source != source)
            result.positions = positionRowsFor(result.index, source);
        // One flag for each row of the read. With rows of 2, 0, -1 and matches at places 0 and 2,
        // place 0 sets row 2, place 2 is skipped, and the flags are 0, 0, 1.
        result.hitRows.assign(size_t(source->summaries.size()), 0);
        for (const int place : result.index->matchingPositions(terms)) {
            const int row = result.positions->rows[size_t(place)];
            if (row >= 0)
                result.hitRows[size_t(row)] = 1;
        }
        return result;
    }));
}

// A failed search leaves the kept index alone, empties the hits and shows the error. A good one
// stores the index even when nothing matched.
void HistoryBrowserView::applySearch(const SearchResult& result) {
    searchError_ = result.error;
    if (result.error.isEmpty()) {
        searchIndex_ = result.index;
        positionRows_ = result.positions;
    }
    hitRows_ = result.hitRows;
    hitsSource_ = result.source;
    // The grid takes its snippets from this index, so it must be the one the hits came from.
    hitsIndex_ = result.error.isEmpty() ? result.index : nullptr;
    refreshVisibleSessions();
}

// Hits of an earlier read (a filter chosen while the search of a new read is under way) carried over
// to the rows of the current one by id.
void HistoryBrowserView::alignHitsWithSource() {
    if (hitsSource_ == source_)
        return;
    // Starts with no hits and copies over those whose id is found again. If b was the hit in a, b,
    // c (0, 1, 0) and the new read is d, a, b, c, the result is 0, 0, 1, 0; d stays unmatched
    // until the search of the new read ends.
    std::vector<char> rows(size_t(source_->summaries.size()), 0);
    if (hitsSource_) {
        // Bounded by both sizes, since hitRows_ is empty after a failed or cleared search while
        // its source still has rows.
        for (size_t row = 0; row < hitRows_.size() && row < size_t(hitsSource_->summaries.size()); ++row) {
            if (!hitRows_[row])
                continue;
            const int now = source_->rowByID.value(hitsSource_->summaries.at(qsizetype(row)).session.id, -1);
            if (now >= 0)
                rows[size_t(now)] = 1;
        }
    }
    hitRows_ = std::move(rows);
    hitsSource_ = source_;
}

// row must be a valid row of source_; days and summaries run in parallel.
bool HistoryBrowserView::passesFilter(int row, const QDate& today) const {
    switch (filter_) {
    case Filter::all:
        return true;
    case Filter::today:
        return source_->days.at(row) == today;
    case Filter::withAI:
        return source_->summaries.at(row).hasAIWork;
    }
    return true;
}

// Rebuilds the visible list from the read, the filter and the hits, then brings the count, Clear,
// the selection and the empty state into line. It reads no history itself, so it may be called
// after any change to these members.
void HistoryBrowserView::refreshVisibleSessions() {
    const bool searching = hasQuery();
    if (searching)
        alignHitsWithSource();
    const int total = int(source_->summaries.size());
    QList<int> shown; // summary rows
    // A search error matters only while there is a query; once the field is cleared the full list
    // shows again.
    const bool failed = !loadError_.isEmpty() || (searching && !searchError_.isEmpty());
    if (!failed) {
        shown.reserve(total);
        // Taken once for the whole pass and in the view's time zone: 23:30 UTC is already 01:30 of
        // the next day at UTC+2.
        const QDate today = now().toTimeZone(timeZone).date();
        for (int row = 0; row < total; ++row) {
            // The size is tested first because hitRows_ may be empty here: choosing a filter while
            // the first search is still running gets to this line before there are any hits.
            if (passesFilter(row, today) && (!searching || (size_t(row) < hitRows_.size() && hitRows_[size_t(row)])))
                shown << row;
        }
    }
    // Clearing counts and deletes from what was read: not before all of it is.
    clearButton_->setEnabled(total > 0 && loadError_.isEmpty() && !readingRest_ && !clearing_);
    // No count is given while the total is unknown or only the first screenful has been read.
    if (!loadError_.isEmpty() || loading_ || readingRest_) {
        countLabel_->clear();
    } else {
        countLabel_->setText(HistoryLibraryText::countText(int(shown.size()), total, filter_ != Filter::all, searching,
                                                           source_->unindexed));
    }
    grid_->setShowsSnippet(searching);
    // The selection is remembered by id, since the same capture may have another row after
    // setEntries. It is restored only if the capture is still in the list.
    const QString selected = grid_->currentIndex().isValid() ? model_->sessionID(grid_->currentIndex()) : QString();
    model_->setTimeZone(timeZone);
    model_->setEntries(source_, std::move(shown), query_, searching ? hitsIndex_ : nullptr);
    if (!selected.isEmpty()) {
        const QModelIndex again = model_->indexOfSession(selected);
        if (again.isValid())
            grid_->selectionModel()->setCurrentIndex(again, QItemSelectionModel::ClearAndSelect);
    }
    updateEmptyState(searching);
}

// The order of the tests decides what is said: still reading, a read error, rows to show, an empty
// library, no match, and last an empty filter. refreshVisibleSessions must have filled the model
// first, as its row count is used.
void HistoryBrowserView::updateEmptyState(bool searching) {
    retryButton_->hide();
    // While the rest is being read, an empty list proves nothing: a match may be among the
    // captures still to come. Rows already found are shown by the branch further down.
    if (loading_ || (readingRest_ && model_->rowCount() == 0)) {
        // Nothing is claimed about the library before it has been read: an empty grid, no message.
        gridStack_->setCurrentWidget(grid_);
        emptyTitle_->clear();
        emptyMessage_->clear();
        return;
    }
    // A load error goes before a search error, since without the captures the search result means
    // nothing.
    const QString readError = !loadError_.isEmpty() ? loadError_ : (searching ? searchError_ : QString());
    if (!readError.isEmpty()) {
        emptyTitle_->setText(kReadError);
        emptyMessage_->setText(readError);
        retryButton_->show();
    } else if (model_->rowCount() > 0) {
        gridStack_->setCurrentWidget(grid_);
        emptyTitle_->clear();
        emptyMessage_->clear();
        return;
    } else if (source_->summaries.isEmpty()) {
        emptyTitle_->setText(kNoScreenshots);
        emptyMessage_->setText(QStringLiteral("Your next capture will appear here."));
    } else if (searching) {
        // Captures whose text is not ready yet may still match later, so the user is told to wait
        // rather than to change the words.
        const bool someUnindexed = source_->unindexed > 0;
        emptyTitle_->setText(QStringLiteral("No screenshots match “%1”").arg(query_));
        emptyMessage_->setText(someUnindexed
                                   ? QStringLiteral("Some screenshots are still being indexed. Try again in a moment.")
                                   : QStringLiteral("Try different words or clear the filter."));
    } else {
        emptyTitle_->setText(QStringLiteral("Nothing in this filter"));
        emptyMessage_->setText(QStringLiteral("Choose All to see every screenshot."));
    }
    gridStack_->setCurrentWidget(emptyState_);
}

QStringList HistoryBrowserView::visibleSessionIDs() const {
    QStringList ids;
    for (int row = 0; row < model_->rowCount(); ++row)
        ids << model_->sessionID(model_->index(row));
    return ids;
}
QString HistoryBrowserView::countText() const {
    return countLabel_->text();
}
QString HistoryBrowserView::emptyStateTitle() const {
    return emptyTitle_->text();
}
QString HistoryBrowserView::emptyStateMessage() const {
    return emptyMessage_->text();
}
bool HistoryBrowserView::isClearEnabled() const {
    return clearButton_->isEnabled();
}

// Text recognition finishes one capture at a time; a burst of them gives one reload after the last.
void HistoryBrowserView::scheduleIndexRefresh() {
    // The newest call holds the highest number. If three calls get 5, 6 and 7, the first two wake
    // up, find 7 and stop; the third reloads.
    const int generation = ++indexGeneration_;
    QPointer<HistoryBrowserView> self(this);
    // The view and the number are passed as parameters and not captured: parameters live in the
    // coroutine's frame, while captures would die with this temporary lambda before the sleep
    // ends. The QPointer tells whether the view outlived the sleep.
    [](QPointer<HistoryBrowserView> view, int expected) -> QCoro::Task<void> {
        CancellationToken token;
        QCoro::Task<bool> sleeping = Clock::shared().sleep(kIndexRefreshDelayMs, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept || !view || view->indexGeneration_ != expected)
            co_return;
        view->reload();
    }(self, generation);
}

// ---- detail page ----------------------------------------------------------------------------------

const HistorySessionSummary* HistoryBrowserView::summary(const QString& sessionID) const {
    // Returns null when the capture is not in the current read. The pointer leads into source_, so
    // it must not be kept past the next load.
    const auto it = source_->rowByID.constFind(sessionID);
    return it == source_->rowByID.constEnd() ? nullptr : &source_->summaries.at(*it);
}

// Returns a copy, which stays good across a reload. An empty result means either that no page is
// open or that its capture is gone; applySummaries tells the two apart by detailSessionID_.
std::optional<CaptureSession> HistoryBrowserView::currentDetailSession() const {
    if (!detailSessionID_)
        return std::nullopt;
    const HistorySessionSummary* found = summary(*detailSessionID_);
    return found ? std::optional<CaptureSession>(found->session) : std::nullopt;
}

std::optional<QString> HistoryBrowserView::detailNavigationTitle() const {
    const std::optional<CaptureSession> session = currentDetailSession();
    return session ? std::optional<QString>(session->title) : std::nullopt;
}

void HistoryBrowserView::showDetail(const QString& sessionID) {
    if (!summary(sessionID))
        return;
    track(QStringLiteral("history item opened"), {{QStringLiteral("searching"), !query_.isEmpty()}});
    // Must be set before renderDetail, which finds its capture through this id.
    detailSessionID_ = sessionID;
    pages_->setCurrentWidget(detailScroll_);
    renderDetail(false);
    // The grid that had the keyboard is hidden now; the page takes it, so that Return opens the editor.
    if (window())
        detailScroll_->setFocus(Qt::OtherFocusReason);
    // Selects the capture in the hidden grid, so that the list is at the right place on return.
    // The index is invalid when the filter or the search leaves the capture out.
    const QModelIndex index = model_->indexOfSession(sessionID);
    if (index.isValid()) {
        grid_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        grid_->scrollTo(index);
    }
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

void HistoryBrowserView::returnToList() {
    // Makes a second call harmless and keeps the navigation callback from firing without a change.
    if (!detailSessionID_)
        return;
    detailSessionID_.reset();
    // relatedShown_ is kept on purpose of reuse: opening the same capture again shows its lists at
    // once.
    renderedDetailSession_.reset();
    pages_->setCurrentWidget(listPage_);
    if (window())
        grid_->setFocus();
    if (onDetailNavigationChange)
        onDetailNavigationChange();
}

// sessionID tells which capture the lists belong to, so renderDetail does not put them on another
// capture's page.
struct HistoryBrowserView::Related {
    QString sessionID;
    QList<CaptureActionRecord> actions;
    QList<AIChatSession> chats;
};

// detailPage_ must be set: the result goes to the page that was current at the time of the call.
void HistoryBrowserView::readRelated(const QString& sessionID) {
    if (!store_) {
        detailPage_->showRelated({}, {});
        return;
    }
    const QFuture<Related> reading = QtConcurrent::run(&BackgroundThread::pool(), [store = *store_, sessionID] {
        Related related{sessionID, {}, {}};
        // Both lists are small reads by key; a failed read leaves its group out.
        try {
            related.actions = store.actions(sessionID);
        } catch (const std::exception&) {
        }
        try {
            related.chats = store.chatSessionsLinkedToCapture(sessionID);
        } catch (const std::exception&) {
        }
        return related;
    });
    whenFinished(reading, detailPage_, [this, page = detailPage_](const Related& related) {
        // Compared before relatedShown_ is replaced. A page that already shows lists is built
        // again only on a difference; that rebuild reads once more, finds the same lists and stops
        // there.
        const bool changed =
            !relatedShown_ || relatedShown_->actions != related.actions || relatedShown_->chats != related.chats;
        relatedShown_ = std::make_shared<const Related>(related);
        if (!page->isLoadingRelated()) {
            // The page showed what was read before; it is built again only when that is out of date.
            if (changed)
                detailRefresh_->request();
            return;
        }
        // Adding the groups changes the height of the page, so the position is read before and put
        // back after.
        const int scroll = detailScroll_->verticalScrollBar()->value();
        page->showRelated(related.actions, related.chats);
        detailScroll_->verticalScrollBar()->setValue(scroll);
    });
}

void HistoryBrowserView::renderDetail(bool preserveScroll) {
    // Read first, because setWidget below replaces the page and with it the scroll range.
    const int scroll = detailScroll_->verticalScrollBar()->value();
    const std::optional<CaptureSession> session = currentDetailSession();
    if (!session)
        return;
    // Remembered so that applySummaries can tell whether a later read changed this capture.
    renderedDetailSession_ = session;
    // The AI results and chats are read on the pool: a read may wait the whole busy timeout for the
    // history while another program (or this one's recording of a capture) holds it, and the page
    // says they are loading meanwhile. A page rebuilt for the same capture shows what it had at once.
    const bool sameCapture = relatedShown_ && relatedShown_->sessionID == session->id;
    detailPage_ = sameCapture ? new HistoryDetailPage(*session, relatedShown_->actions, relatedShown_->chats)
                              : new HistoryDetailPage(*session);
    if (!sameCapture)
        relatedShown_.reset();
    // Also run when the lists are already on the page, to notice changes since they were read. It
    // needs the new detailPage_, so it comes after the page is made.
    readRelated(session->id);
    // The buttons act on the capture this page was made for, by an id of their own. The actions
    // look the id up again, so a capture that has gone meanwhile is not acted on.
    const QString id = session->id;
    connect(detailPage_, &HistoryDetailPage::openInEditorRequested, this, [this, id] { openInEditor(id); });
    connect(detailPage_, &HistoryDetailPage::copyImageRequested, this, [this, id] { copyImage(id); });
    connect(detailPage_, &HistoryDetailPage::revealRequested, this, [this, id] { revealFile(id); });
    connect(detailPage_, &HistoryDetailPage::deleteRequested, this, [this, id] { confirmAndDelete(id); });
    connect(detailPage_, &HistoryDetailPage::openChatRequested, this, [this](const QString& chatID) {
        if (openChatHandler)
            openChatHandler(chatID);
    });
    connect(detailPage_, &HistoryDetailPage::copyRecognizedTextRequested, this, [this] {
        const std::optional<CaptureSession> shown = currentDetailSession();
        if (shown && shown->ocrText && !shown->ocrText->isEmpty())
            Clipboard::shared().setText(*shown->ocrText);
    });
    detailScroll_->setWidget(detailPage_); // deletes the previous page
    // A refresh keeps the reader's place; a newly opened capture starts at the top.
    detailScroll_->verticalScrollBar()->setValue(preserveScroll ? scroll : 0);
}

// ---- actions ---------------------------------------------------------------------------------------

std::optional<QString> HistoryBrowserView::imagePath(const QString& sessionID) const {
    const HistorySessionSummary* found = summary(sessionID);
    return found ? historyImagePath(found->session) : std::nullopt;
}

void HistoryBrowserView::openInEditor(const QString& sessionID) {
    const HistorySessionSummary* found = summary(sessionID);
    if (found && openInEditorHandler)
        openInEditorHandler(found->session);
}

void HistoryBrowserView::copyImage(const QString& sessionID) {
    // A capture that is gone, one without a file and a file that cannot be decoded all end in a
    // null image and the beep.
    const std::optional<QString> path = imagePath(sessionID);
    const QImage image = path ? ImageCodec::decodeFile(*path) : QImage();
    if (image.isNull()) {
        if (beep)
            beep();
        return;
    }
    // Encoded anew as PNG whatever the format of the cached file, to match the type named on the
    // clipboard.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    Clipboard::shared().setEntries({ClipboardEntry{QStringLiteral("image/png"), png}});
}

void HistoryBrowserView::revealFile(const QString& sessionID) {
    const std::optional<QString> path = imagePath(sessionID);
    if (!path || !Workspace::revealFile(*path)) {
        if (beep)
            beep();
    }
}

void HistoryBrowserView::confirmAndDelete(const QString& sessionID) {
    if (!summary(sessionID))
        return;
    const bool confirmed = ChatDisplayHelpers::confirmDestructiveDeletion(
        QStringLiteral("Delete This History Item?"),
        QStringLiteral("This removes its cached screenshot, capture details, and AI action results. Exported files "
                       "and AI chats are not affected."),
        QStringLiteral("Delete"), true, window());
    // Tested again after the question, which returns once the user has answered.
    if (!confirmed || !store_)
        return;
    // On the pool: another program holding the history makes the delete wait (the busy timeout), and
    // the windows keep answering meanwhile. Once done the history's change notice reloads the grid.
    const QFuture<QString> deleting =
        QtConcurrent::run(&BackgroundThread::pool(), [store = *store_, sessionID]() -> QString {
            // The task answers with the message to show, and an empty text means success.
            try {
                store.deleteSession(sessionID);
            } catch (const HistoryBusyError&) {
                return QStringLiteral("The screenshot was not deleted: another program is using the history. Try "
                                      "deleting it again once that program is done.");
            } catch (const std::exception& e) {
                const QString reason = QString::fromUtf8(e.what());
                // The capture is looked up again to word the message: if it is gone, the reason is
                // shown by itself; if it is still there, or the lookup fails too, the message says
                // that it was not deleted.
                try {
                    // Its rows may be gone and only its picture left (the reason says so then).
                    if (!store.fetchSession(sessionID))
                        return reason;
                } catch (const std::exception&) {
                }
                return QStringLiteral("The screenshot was not deleted. %1").arg(reason);
            }
            return {};
        });
    whenFinished(deleting, this, [this](const QString& error) {
        if (!error.isEmpty() && presentError)
            presentError(error);
    });
}

QMenu* HistoryBrowserView::contextMenu(const QString& sessionID) {
    if (!summary(sessionID))
        return nullptr;
    // Judged as the menu is built. The file may disappear while the menu is open; copying and
    // revealing look for it again and beep.
    const bool hasFile = imagePath(sessionID).has_value();
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Open"), this, [this, sessionID] { showDetail(sessionID); });
    QAction* editor =
        menu->addAction(QStringLiteral("Open in Editor"), this, [this, sessionID] { openInEditor(sessionID); });
    QAction* copy = menu->addAction(QStringLiteral("Copy Image"), this, [this, sessionID] { copyImage(sessionID); });
    QAction* reveal =
        menu->addAction(QStringLiteral("Show in Files"), this, [this, sessionID] { revealFile(sessionID); });
    for (QAction* action : {editor, copy, reveal})
        action->setEnabled(hasFile);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete") + QChar(0x2026), this, [this, sessionID] { confirmAndDelete(sessionID); });
    return menu;
}

// ---- clearing --------------------------------------------------------------------------------------

bool HistoryBrowserView::clearSessions(HistoryClearRange range, const QStringList& sessionIDs) {
    // Returns true when the clearing has started, not when it is done. A second one is refused
    // while the first is running.
    if (!store_ || clearing_)
        return false;
    // Copied now because the image files are removed after the rows are gone, and a reload may
    // have replaced source_ by then.
    QList<CaptureSession> sessions;
    for (const QString& id : sessionIDs) {
        if (const HistorySessionSummary* found = summary(id))
            sessions << found->session;
    }
    // A range without a cutoff becomes the start of 1970, so the time limit leaves out nothing
    // since then.
    const QDateTime from =
        HistoryClearRanges::cutoff(range, now(), timeZone).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    // Deleting tens of thousands of rows and files takes seconds: on a worker, with Clear unavailable
    // until it is done. Answers why it failed, or nothing.
    const QFuture<QString> done =
        QtConcurrent::run(&BackgroundThread::pool(), [store = *store_, sessionIDs, from, sessions]() -> QString {
            try {
                // One transaction for the rows of exactly the captures counted; legacy entries by time.
                store.deleteSessions(sessionIDs, from);
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
            // Reached only when the rows were deleted: a failure above returns first, so the files
            // of captures still listed are left in place.
            for (const CaptureSession& session : sessions) {
                try {
                    store.removeCachedImage(session); // only files inside the images folder
                } catch (const std::exception&) {
                    // The rows are gone; the orphan sweep removes the file later.
                }
            }
            return QString();
        });
    // The finished handler runs later on this thread, so it cannot come before this line. While
    // the flag is set, refreshVisibleSessions keeps Clear disabled even if a reload lands.
    clearing_ = true;
    clearButton_->setEnabled(false);
    whenFinished(done, this, [this, range](const QString& error) {
        // Reset before the refresh or the notice, since both lead to refreshVisibleSessions, which
        // enables Clear again only when this is false.
        clearing_ = false;
        if (!error.isEmpty()) {
            refreshVisibleSessions();
            if (presentError)
                presentError(error);
            return;
        }
        track(QStringLiteral("history cleared"), {{QStringLiteral("range"), HistoryClearRanges::rawValue(range)}});
        // The view observes this notice too: it drops the index and reloads, so no rows need to be
        // taken out here.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(HistoryNotifications::historyDidChange));
    });
    return true;
}

void HistoryBrowserView::showClearPopover() {
    // Called while the popover is open, this closes it, so the button works as a toggle.
    if (clearPopover_) {
        clearPopover_->close();
        return;
    }
    // The counts and the ids to delete are taken now, from what the library shows.
    const QDateTime opened = now();
    const QList<HistorySessionSummary> snapshot = source_->summaries;
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("clearPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setFixedWidth(250);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(10, 14, 10, 10);
    layout->setSpacing(2);
    auto* header = new QLabel(QStringLiteral("Clear screenshots from"));
    QFont headerFont = header->font();
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    layout->addWidget(header);
    layout->addSpacing(8);
    auto* confirm = new HistorySoftButton(QString(), QStringLiteral("trash"), HistorySoftButton::Style::destructive);
    confirm->setObjectName(QStringLiteral("clearConfirm"));
    confirm->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* group = new QButtonGroup(popover);
    // Shared, because the lambdas below are made before the loop fills it; a plain copy would stay
    // empty.
    auto ids = std::make_shared<QHash<int, QStringList>>();
    // Puts the chosen range on the confirm button: with three captures in range 1 the label is
    // made for 3, the button is enabled and its property is 1. With none it is disabled.
    auto select = [confirm, ids](int which) {
        const int count = int(ids->value(which).size());
        confirm->setLabel(HistoryClearRanges::confirmTitle(count));
        confirm->refreshAppearance();
        confirm->setEnabled(count > 0);
        confirm->setProperty("range", which);
    };
    const QList<HistoryClearRange> ranges = HistoryClearRanges::all();
    for (int i = 0; i < ranges.size(); ++i) {
        // Each range is counted from the same snapshot and the same moment, so the numbers agree
        // with one another.
        const QStringList rangeIDs = HistoryClearRanges::sessionIDs(ranges.at(i), snapshot, opened, timeZone);
        ids->insert(i, rangeIDs);
        auto* row = new HistoryClearRangeRow(HistoryClearRanges::title(ranges.at(i)), int(rangeIDs.size()));
        row->setObjectName(QStringLiteral("clearRange_") + HistoryClearRanges::rawValue(ranges.at(i)));
        group->addButton(row, i);
        layout->addWidget(row);
    }
    connect(group, &QButtonGroup::idClicked, popover, select);
    // setChecked does not emit idClicked, so the first range is also selected by hand below. This
    // needs at least one range in the list.
    group->button(0)->setChecked(true);
    select(0);
    layout->addSpacing(10);
    layout->addWidget(confirm);
    connect(confirm, &QPushButton::clicked, this, [this, popover, confirm, ids, ranges] {
        // Read before the popover closes. Closing deletes it, and confirm with it, only once
        // control is back in the event loop, so ids and ranges are still good on the lines below.
        const int which = confirm->property("range").toInt();
        popover->close();
        clearSessions(ranges.at(which), ids->value(which));
    });
    clearPopover_ = popover;
    clearButton_->setChosen(true);
    connect(popover, &QObject::destroyed, this, [this] { clearButton_->setChosen(false); });
    popover->adjustSize();
    // Lines up the right edges, 4 px under the button: for a button 80 px wide the popover of 250
    // px starts at x = 80 - 250 = -170 relative to it.
    popover->move(
        clearButton_->mapToGlobal(QPoint(clearButton_->width() - popover->width(), clearButton_->height() + 4)));
    popover->show();
}
