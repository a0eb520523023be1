#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <atomic>
#include <memory>

// Counts the requests the program makes through HttpClient while it lives. A request counts the moment it
// is made, before anything goes on the network, so "nothing was fetched" is judged right after the code
// that could have fetched has run, with no wait for a round trip that might come.
class HttpRequestCounter {
public:
    HttpRequestCounter() : previous_(HttpClient::instrumentation()), counting_(std::make_shared<Counting>()) {
        HttpClient::setInstrumentation(counting_);
    }
    ~HttpRequestCounter() { HttpClient::setInstrumentation(previous_); }
    HttpRequestCounter(const HttpRequestCounter&) = delete;
    HttpRequestCounter& operator=(const HttpRequestCounter&) = delete;

    int count() const { return counting_->made.load(); }

private:
    struct Counting final : HttpInstrumentation {
        std::atomic<int> made{0};
        std::unique_ptr<HttpTraceSpan> begin(QNetworkRequest&, const QByteArray&) override {
            ++made;
            return nullptr;
        }
    };
    std::shared_ptr<HttpInstrumentation> previous_;
    std::shared_ptr<Counting> counting_;
};
