#pragma once

#include "history/HistoryService.h"

#include <memory>

class HistoryOCRIndexer;

// The services several rooms share, created once by app at launch and handed to every room through
// RoomWiring: the history (opened off the UI thread) and the text indexer that reads its captures.
// The model service, the action store, the cloud account and the chat manager are made here too, in
// this order, so that none of them comes into being by whichever window happens to ask first.
class AppServices {
public:
    // The program's history files, or the given history (tests).
    explicit AppServices(std::unique_ptr<HistoryService> history = nullptr);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    HistoryService& history() const { return *history_; }
    HistoryOCRIndexer& textIndexer() const { return *textIndexer_; }

private:
    std::unique_ptr<HistoryService> history_;
    std::unique_ptr<HistoryOCRIndexer> textIndexer_;
};
