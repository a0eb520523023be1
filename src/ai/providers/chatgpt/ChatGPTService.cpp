/*
 * Runs the agent runtime as a child process and talks to it over one connection, which is replaced
 * at each launch. Operations first await ensureStarted, where one caller launches and the others
 * wait on a gate, then send a request and decode its answer. What the runtime reports unasked
 * arrives in handleNotification, which refreshes the account or passes it to the turn handlers.
 * Coroutines can resume after the service was stopped or destroyed, so they check a QPointer, and
 * the launch also its generation number, before using members again.
 */
#include "ai/providers/chatgpt/ChatGPTService.h"

#include "ai/providers/AIProviderID.h"
#include "ai/providers/chatgpt/AgentRuntimeConnection.h"
#include "ai/providers/chatgpt/ChatGPTProviderError.h"
#include "ai/providers/chatgpt/ChatGPTRuntimeLocator.h"
#include "ai/providers/chatgpt/ChatGPTTurnDirectory.h"
#include "ai/providers/chatgpt/ChatGPTTurnSink.h"
#include "platform/ChildProcess.h"
#include "platform/NotificationCenter.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"
#include "platform/XdgPaths.h"

#include <QJsonArray>
#include <QProcessEnvironment>
#include <QTimer>
#include <qcorosignal.h>

// One start-up of the runtime that every caller arriving meanwhile waits for. Held by the waiters
// themselves, so it outlives the service and tells them when the service went away.
class ChatGPTStartupGate : public QObject {
    Q_OBJECT
public:
    // Null when the start-up succeeded; meaningful only once isOpen is true.
    std::exception_ptr error;
    bool isOpen = false;

    void open(std::exception_ptr failure) {
        // The first outcome wins: a second call neither replaces the error nor signals again.
        if (isOpen)
            return;
        // Both fields are set before the signal, because a waiter resumed by it reads error.
        isOpen = true;
        error = std::move(failure);
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();
};

namespace {

QString trace(const QString& text) {
    return QStringLiteral("[Glintframe] chatgpt: ") + text;
}

// After a suspension: a service that went away meanwhile ends the operation as stopped.
void throwIfGone(const QPointer<ChatGPTService>& self) {
    if (!self)
        throw ChatGPTCancelledError();
}

QJsonObject clientInfo() {
    return {{QStringLiteral("name"), QStringLiteral("glintframe")},
            {QStringLiteral("title"), QStringLiteral("Glintframe")},
            {QStringLiteral("version"), QStringLiteral(GLINTFRAME_VERSION)}};
}

// Ignores the interrupt's answer and its failure: the turn has already ended on our side.
QCoro::Task<> interruptDetached(ChatGPTService* service, QString threadId, QString turnId, int timeoutMs) {
    const QPointer<ChatGPTService> guard(service);
    const QString method = QStringLiteral("turn/interrupt");
    const std::optional<QJsonObject> params =
        QJsonObject{{QStringLiteral("threadId"), threadId}, {QStringLiteral("turnId"), turnId}};
    try {
        [[maybe_unused]] QJsonValue answer = co_await service->request(method, params, timeoutMs);
    } catch (...) {
    }
    co_return;
}

QCoro::Task<> refreshDetached(ChatGPTService* service, bool postLoginCompleted) {
    const QPointer<ChatGPTService> guard(service);
    try {
        [[maybe_unused]] ChatGPTAccountState state = co_await service->refreshAccount();
    } catch (...) {
        // The stored state stays as it was; the sign-in still counts as finished.
    }
    // Posted after the refresh, so that observers of a finished sign-in find the new account state
    // already stored.
    if (guard && postLoginCompleted)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(ChatGPTService::loginDidCompleteNotification));
}

} // namespace

ChatGPTService& ChatGPTService::shared() {
    // Created on first use and never deleted here, so the destructor does not run during static
    // destruction at exit.
    static ChatGPTService* service = new ChatGPTService;
    return *service;
}

std::unique_ptr<ChatGPTService> ChatGPTService::makeForTesting() {
    return std::unique_ptr<ChatGPTService>(new ChatGPTService);
}

ChatGPTService::ChatGPTService() : accountState_(ChatGPTAccount::storedState()) {}

ChatGPTService::~ChatGPTService() {
    isShuttingDown_ = true;
    // Waiters are released with a stop error first; otherwise they would wait for a signal that no
    // longer comes.
    if (startup_)
        startup_->open(std::make_exception_ptr(ChatGPTCancelledError()));
    dropConnection();
    // keys() returns a separate list, so the loop stays valid even when finishTurn changes the
    // map.
    for (const QUuid& key : activeTurns_.keys())
        finishTurn(key, std::make_exception_ptr(ChatGPTCancelledError()));
}

QString ChatGPTService::codexHomeDirectory() {
    const QString path = XdgPaths::dataDir() + QStringLiteral("/Codex");
    if (!XdgPaths::ensurePrivateDir(path))
        throw ChatGPTProviderError::launchFailed(QStringLiteral("The folder %1 could not be created.").arg(path));
    return path;
}

bool ChatGPTService::isRunning() const {
    // An open connection is not enough: until the greeting is finished initialized_ is false, and
    // callers still go through the start-up gate.
    return initialized_ && connection_ && connection_->isOpen();
}

QCoro::Task<> ChatGPTService::ensureStarted() {
    if (isRunning())
        co_return;
    const QPointer<ChatGPTService> self(this);
    if (startup_) {
        // A copy of the pointer keeps the gate alive for this waiter after startup_ is reset or
        // the service is destroyed.
        const std::shared_ptr<ChatGPTStartupGate> gate = startup_;
        co_await qCoro(gate.get(), &ChatGPTStartupGate::opened);
        if (gate->error)
            std::rethrow_exception(gate->error);
        if (!self)
            throw ChatGPTCancelledError();
        co_return;
    }
    const auto gate = std::make_shared<ChatGPTStartupGate>();
    startup_ = gate;
    // Clears what an earlier shutdown() left behind. Were it still true, handleConnectionClosed
    // would return early and leave running turns without an end when the new runtime exits.
    isShuttingDown_ = false;
    std::exception_ptr error;
    try {
        co_await launchRuntime();
    } catch (...) {
        // Kept instead of passed on at once, because the gate must open on failure too.
        error = std::current_exception();
    }
    if (!self) // gone meanwhile: its destructor told the waiters
        throw ChatGPTCancelledError();
    // Reset before the gate opens, so a resumed waiter that calls ensureStarted again can begin a
    // new start-up instead of waiting on a gate that has already signalled.
    if (startup_ == gate)
        startup_.reset();
    gate->open(error);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> ChatGPTService::launchRuntime() {
    const std::optional<QString> runtime = ChatGPTRuntimeLocator::findInstalled();
    if (!runtime)
        throw ChatGPTProviderError::codexUnavailable();
    const QString home = codexHomeDirectory();

    ChildProcess::Options options;
    options.program = *runtime;
    options.arguments = {QStringLiteral("app-server"), QStringLiteral("--stdio"), QStringLiteral("-c"),
                         QStringLiteral("cli_auth_credentials_store=\"keyring\"")};
    options.environment = QProcessEnvironment::systemEnvironment();
    options.environment.insert(QStringLiteral("CODEX_HOME"), home);
    options.workingDirectory = home;
    // The default is 64 * 1024 * 1024 = 67,108,864 bytes for one line.
    options.maxLineBytes = limits_.maxLineBytes;
    auto process = std::make_unique<ChildProcess>(options);
    QString launchError;
    if (!process->start(&launchError))
        throw ChatGPTProviderError::launchFailed(launchError);
    debugTrace(trace(QStringLiteral("started the runtime at %1").arg(*runtime)));

    // The old connection is given up only now that the new process has started; a failed start
    // throws above and leaves it in place.
    dropConnection();
    connection_ = std::make_unique<AgentRuntimeConnection>(std::move(process));
    // Connected before the first request, so that notifications or an exit during the greeting are
    // noticed.
    connect(connection_.get(), &AgentRuntimeConnection::notificationReceived, this,
            &ChatGPTService::handleNotification);
    connect(connection_.get(), &AgentRuntimeConnection::closed, this, &ChatGPTService::handleConnectionClosed);
    initialized_ = false;
    // Marks this launch. If it is number 4 and shutdown() runs while the greeting waits, the
    // counter becomes 5 and this coroutine knows on resuming that the runtime is no longer its
    // own.
    const quint64 generation = ++generation_;
    const QPointer<ChatGPTService> self(this);

    std::exception_ptr failure;
    try {
        const QString method = QStringLiteral("initialize");
        const std::optional<QJsonObject> params = QJsonObject{{QStringLiteral("clientInfo"), clientInfo()}};
        [[maybe_unused]] QJsonValue answer = co_await request(method, params, limits_.initializeMs);
        if (!self)
            throw ChatGPTCancelledError();
        if (generation != generation_ || !connection_)
            throw ChatGPTCancelledError();
        // The greeting has a fixed order: the initialize request, its answer, then this
        // notification. Only after that does isRunning() report true.
        if (!connection_->sendNotification(QStringLiteral("initialized")))
            throw ChatGPTProviderError::launchFailed(QStringLiteral("The input stream is unavailable."));
        initialized_ = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only the launch that still owns the current generation cleans up; otherwise it would
        // stop a runtime started after it.
        if (self && generation == generation_)
            shutdown();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<QJsonValue> ChatGPTService::request(QString method, std::optional<QJsonObject> params, int timeoutMs) {
    // Checks the connection but not initialized_, because launchRuntime sends the greeting itself
    // through here before the runtime counts as running.
    if (!connection_ || !connection_->isOpen())
        throw ChatGPTProviderError::launchFailed(QStringLiteral("The process is not running."));
    QJsonValue result = co_await connection_->request(std::move(method), std::move(params), timeoutMs);
    co_return result;
}

void ChatGPTService::sendNotification(const QString& method, const QJsonObject& params) {
    if (!connection_ || !connection_->sendNotification(method, params))
        throw ChatGPTProviderError::launchFailed(QStringLiteral("The input stream is unavailable."));
}

void ChatGPTService::dropConnection() {
    if (!connection_)
        return;
    // Ownership is released first, so code that runs during the shutdown finds connection_ empty.
    // Disconnecting next keeps a late closed signal from reaching handleConnectionClosed, and
    // deleteLater leaves the object alive for calls still on the stack.
    AgentRuntimeConnection* connection = connection_.release();
    connection->disconnect(this);
    connection->shutdown(limits_.shutdownGraceMs);
    connection->deleteLater();
}

void ChatGPTService::shutdown() {
    isShuttingDown_ = true;
    // Changed before the connection is dropped, so a launch waiting on its request sees the new
    // generation when it resumes.
    ++generation_;
    initialized_ = false;
    dropConnection();
    for (const QUuid& key : activeTurns_.keys())
        finishTurn(key, std::make_exception_ptr(ChatGPTCancelledError()));
}

void ChatGPTService::handleConnectionClosed(const QString& reason) {
    initialized_ = false;
    if (connection_) {
        AgentRuntimeConnection* connection = connection_.release();
        // This runs inside a signal of that same connection, so it is deleted later and not here.
        // With connection_ empty, the next ensureStarted launches a new runtime.
        connection->disconnect(this);
        connection->deleteLater();
    }
    // During a shutdown the turns are ended there as stopped, not here as failed.
    if (isShuttingDown_)
        return;
    const auto error = std::make_exception_ptr(ChatGPTProviderError::launchFailed(reason));
    for (const QUuid& key : activeTurns_.keys())
        finishTurn(key, error);
}

// Account and models ---------------------------------------------------------------------------------

QCoro::Task<ChatGPTAccountState> ChatGPTService::refreshAccount() {
    const QPointer<ChatGPTService> self(this);
    try {
        co_await ensureStarted();
    } catch (const ChatGPTProviderError& error) {
        // A runtime that is not installed cannot hold an account.
        if (self && error.kind() == ChatGPTProviderError::Kind::codexUnavailable)
            setAccountState(ChatGPTAccountState::signedOut());
        // Thrown on in every case, so the caller still learns of the failure; errors other than a
        // missing runtime leave the stored account as it was.
        throw;
    }
    throwIfGone(self);
    const QString method = QStringLiteral("account/read");
    const std::optional<QJsonObject> params = QJsonObject{{QStringLiteral("refreshToken"), false}};
    const QJsonValue result = co_await request(method, params, limits_.accountMs);
    throwIfGone(self);
    // Decoded before anything is stored: an invalid answer throws here and the previous state
    // stays.
    const ChatGPTAccountState state = ChatGPTAccount::stateFromAccountRead(result);
    setAccountState(state);
    co_return state;
}

void ChatGPTService::setAccountState(const ChatGPTAccountState& state) {
    // Compares kind, email and plan. The settings are written either way, but reading the same
    // connected account twice posts only one notification.
    const bool changed = !(state == accountState_);
    accountState_ = state;
    UserDefaults& store = UserDefaults::standard();
    store.setValue(QString::fromLatin1(AIProviders::chatGPTConnectedKey), state.isConnected());
    if (state.isConnected())
        store.setValue(QString::fromLatin1(ChatGPTAccount::planTypeKey), state.planType);
    else
        store.remove(QString::fromLatin1(ChatGPTAccount::planTypeKey));
    // Posted last, so observers read the new state from both the service and the settings.
    if (changed)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(accountDidChangeNotification));
}

QCoro::Task<ChatGPTLogin> ChatGPTService::startLogin() {
    const QPointer<ChatGPTService> self(this);
    co_await ensureStarted();
    throwIfGone(self);
    const QString method = QStringLiteral("account/login/start");
    const std::optional<QJsonObject> params = QJsonObject{{QStringLiteral("type"), QStringLiteral("chatgpt")},
                                                          {QStringLiteral("useHostedLoginSuccessPage"), false}};
    // The answer only names the page to open. How the sign-in ended arrives later as
    // account/login/completed.
    const QJsonValue result = co_await request(method, params, limits_.loginMs);
    const ChatGPTLogin login = ChatGPTAccount::loginFromLoginStart(result);
    co_return login;
}

QCoro::Task<> ChatGPTService::signOut() {
    const QPointer<ChatGPTService> self(this);
    co_await ensureStarted();
    throwIfGone(self);
    // Held in a variable because the recovery below awaits, and C++ allows no co_await inside a
    // catch block. A stop is not caught, so it skips the recovery.
    std::exception_ptr failure;
    try {
        const QString method = QStringLiteral("account/logout");
        const std::optional<QJsonObject> noParams; // the request carries no params member
        [[maybe_unused]] QJsonValue answer = co_await request(method, noParams, limits_.loginMs);
    } catch (const ChatGPTProviderError& error) {
        // Only the runtime's own refusals get the prefix: "no keyring" becomes "Could not sign
        // out: no keyring". Other errors keep their text.
        failure = std::make_exception_ptr(
            error.kind() == ChatGPTProviderError::Kind::server
                ? ChatGPTProviderError::server(QStringLiteral("Could not sign out: ") + error.message())
                : error);
    }
    throwIfGone(self);
    if (!failure) {
        setAccountState(ChatGPTAccountState::signedOut());
        co_return;
    }
    // The runtime may have dropped part of the sign-in before it failed (the keyring is often what is
    // missing); ask it what it holds now so the program shows that, then report the failure.
    try {
        [[maybe_unused]] ChatGPTAccountState state = co_await refreshAccount();
    } catch (...) {
    }
    // The caller gets the sign-out failure even when reading the account again failed too.
    std::rethrow_exception(failure);
}

QCoro::Task<QList<AIModelInfo>> ChatGPTService::listModels() {
    const QPointer<ChatGPTService> self(this);
    co_await ensureStarted();
    throwIfGone(self);
    const QString method = QStringLiteral("model/list");
    const std::optional<QJsonObject> params =
        QJsonObject{{QStringLiteral("limit"), 100}, {QStringLiteral("includeHidden"), false}};
    const QJsonValue result = co_await request(method, params, limits_.modelListMs);
    throwIfGone(self);
    std::optional<QString> defaultModel;
    const QList<AIModelInfo> models = ChatGPTAccount::modelsFromModelList(result, &defaultModel);
    // When no model is marked default, the one remembered earlier stays.
    if (defaultModel)
        UserDefaults::standard().setValue(QString::fromLatin1(ChatGPTAccount::defaultModelKey), *defaultModel);
    co_return models;
}

void ChatGPTService::refreshAfterNotification(bool postLoginCompleted) {
    // Runs detached; refreshDetached catches the refresh's exceptions itself, since no caller is
    // left to receive them.
    [[maybe_unused]] QCoro::Task<> task = refreshDetached(this, postLoginCompleted);
}

void ChatGPTService::handleNotification(const QString& method, const QJsonObject& params) {
    // Methods not named in this chain are ignored.
    if (method == QStringLiteral("account/login/completed")) {
        // A missing or non-boolean member counts as a failed sign-in.
        const bool succeeded = params.value(QStringLiteral("success")).toBool(false);
        // The account is read again after a failure as well, but only a success posts the
        // completion notification.
        refreshAfterNotification(succeeded);
        if (!succeeded) {
            const QJsonValue error = params.value(QStringLiteral("error"));
            // Text that is blank after trimming counts as none: " denied " is shown as "denied",
            // while " " gives the fixed sentence.
            const QString message = error.isString() && !error.toString().trimmed().isEmpty()
                                        ? error.toString().trimmed()
                                        : QStringLiteral("Sign-in did not complete. Try again.");
            Q_EMIT loginFailed(message);
        }
    } else if (method == QStringLiteral("account/updated")) {
        refreshAfterNotification(false);
    } else if (method == QStringLiteral("item/started")) {
        handleItemStarted(params);
    } else if (method == QStringLiteral("item/agentMessage/delta")) {
        handleAgentMessageDelta(params);
    } else if (method == QStringLiteral("item/completed")) {
        handleItemCompleted(params);
    } else if (method == QStringLiteral("error")) {
        handleTurnError(params);
    } else if (method == QStringLiteral("turn/completed")) {
        handleTurnCompleted(params);
    }
}

void ChatGPTService::sendInterrupt(const QString& threadId, const QString& turnId) {
    // Returns without waiting for the answer. The ids are copied into the coroutine, so the
    // caller's strings need not outlive this call.
    [[maybe_unused]] QCoro::Task<> task = interruptDetached(this, threadId, turnId, limits_.interruptMs);
}

#include "ChatGPTService.moc"
