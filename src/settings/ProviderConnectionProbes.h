#pragma once

#include <QString>
#include <optional>
#include <qcorotask.h>

class HttpClient;

// The direct connection checks of the Providers pane: one GET to the provider's model list, any 2xx
// counts as connected. A failure throws UserFacingError with the text the pane shows in red. Redirects
// are never followed (a key must not travel to another host); a 3xx reads "HTTP 3xx".
namespace ProviderConnectionProbes {
// How long a check waits for the provider: 8 s for OpenAI and Anthropic, 6 s for an Ollama server.
struct Timeouts {
    int keyedMs = 8'000;
    int ollamaMs = 6'000;
};
Timeouts timeouts();
// Tests shorten the waits to see a silent server fail; none restores the defaults.
void setTimeoutsForTesting(std::optional<Timeouts> timeouts);

QCoro::Task<> testOpenAI(QString apiKey, HttpClient* http = nullptr);
QCoro::Task<> testAnthropic(QString apiKey, HttpClient* http = nullptr);
// baseURL must already be an accepted server address (see ollamaServerAddress).
QCoro::Task<> testOllama(QString baseURL, HttpClient* http = nullptr);

// Text typed or pasted into a key or address field as it is stored: line breaks removed, blanks
// trimmed at both ends.
QString cleanedInput(const QString& text);

// The Ollama server address to store for what the user typed: empty text gives the default; only
// http and https with a host are accepted. error holds the red note when it is refused.
struct OllamaAddress {
    QString value;
    std::optional<QString> error;
};
OllamaAddress ollamaServerAddress(const QString& typed);
} // namespace ProviderConnectionProbes
