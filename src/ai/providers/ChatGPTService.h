#pragma once

#include <QObject>
#include <qcorotask.h>

// The owner of the local agent runtime that reaches a ChatGPT account. Main thread only.
class ChatGPTService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* accountDidChangeNotification = "ChatGPTAccountDidChange";
    static constexpr const char* loginDidCompleteNotification = "ChatGPTLoginDidComplete";

    static ChatGPTService& shared();

    // Asks the runtime for the account and stores the result; throws UserFacingError.
    QCoro::Task<> refreshAccount();
    // Stops the runtime: pending start-up and turns end, the child process is terminated.
    void shutdown();

private:
    ChatGPTService() = default;
};
