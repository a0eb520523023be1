#pragma once

#include "app/AppServices.h"
#include "app/RoomWiring.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryService.h"

#include <QtTest/QTest>
#include <memory>

// The program's wiring with a history of the test's own: every room (capture delivery and the editor,
// the chat, intelligent capture, Settings) gets it as it gets the program's at launch. The services
// connected before come back when the object goes.
class ScopedServices {
public:
    explicit ScopedServices(std::unique_ptr<HistoryService> history)
        : services_(std::move(history)), before_(RoomWiring::connect(services_)) {}
    // A history at databasePath (images beside it).
    explicit ScopedServices(const QString& databasePath) : ScopedServices(HistoryService::atPath(databasePath)) {}
    ~ScopedServices() {
        if (before_)
            RoomWiring::connect(*before_);
    }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

    // A history that cannot be opened, with this reason.
    static std::unique_ptr<HistoryService> unavailableHistory(const QString& reason) {
        return std::make_unique<HistoryService>([reason]() -> HistoryStore { throw HistoryStoreError(reason); });
    }

    AppServices& services() { return services_; }
    HistoryService& history() { return services_.history(); }
    // Opens the history on a worker and waits for it (the program opens it at launch the same way).
    const HistoryStore* openHistory() {
        history().openInBackground();
        (void)QTest::qWaitFor([&] { return history().isOpen() || !history().lastError().isEmpty(); }, 30000);
        return history().store().get();
    }

private:
    AppServices services_;
    AppServices* before_;
};
