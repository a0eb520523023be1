#include "ai/actions/ActionStore.h"

ActionStore& ActionStore::shared() {
    static ActionStore* store = new ActionStore;
    return *store;
}
