/*
 * Builds the history first, since the indexer's constructor takes a reference to it.
 */
#include "app/AppServices.h"

#include "ai/actions/ActionStore.h"
#include "ai/chat/AIChatManager.h"
#include "ai/providers/models/ModelService.h"
#include "cloud/CloudAuthManager.h"
#include "history/HistoryOCRIndexer.h"
#include "history/HistoryService.h"

AppServices::AppServices(std::unique_ptr<HistoryService> history)
    : history_(history ? std::move(history) : std::make_unique<HistoryService>()),
      textIndexer_(std::make_unique<HistoryOCRIndexer>(*history_)) {
    ModelService::shared();
    ActionStore::shared();
    CloudAuthManager::shared();
    AIChatManager::shared();
}

// Defined here, where HistoryOCRIndexer is complete; members die in reverse order, the indexer
// before its history.
AppServices::~AppServices() = default;
