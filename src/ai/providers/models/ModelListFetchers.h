#pragma once

#include "ai/providers/AIModelInfo.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <optional>
#include <qcorotask.h>

// The readers of the providers' model lists. Each fetch sends one GET request, reads the JSON answer
// and returns the whole list, or throws: ModelListError for an unusable address, an HTTP error status
// or (cloud only) an unreadable answer; UserFacingError for network failures and time-outs. Nothing is
// stored or shown here.
namespace ModelListFetchers {
// OpenRouter's catalogue, with the stored OpenRouter key when there is one. Sorted by name.
QCoro::Task<QList<AIModelInfo>> fetchOpenRouterModels();
// Without a key, the built-in list and no request. Sorted by id.
QCoro::Task<QList<AIModelInfo>> fetchOpenAIModels(QString apiKey);
// Without a key, the built-in list and no request. Sorted by name.
QCoro::Task<QList<AIModelInfo>> fetchAnthropicModels(QString apiKey);
// The models installed on an Ollama server; the base address must be http or https. Sorted by name.
QCoro::Task<QList<AIModelInfo>> fetchOllamaModels(QString baseURL);
// The program's own cloud catalogue, in the server's order.
QCoro::Task<QList<AIModelInfo>> fetchCloudModels();

// The answer readers. None means the body is not the expected shape (which gives the built-in list,
// or for the cloud an error); elements without an id are skipped, the rest kept.
std::optional<QList<AIModelInfo>> parseOpenRouterModels(const QByteArray& body);
std::optional<QList<AIModelInfo>> parseOpenAIModels(const QByteArray& body);
std::optional<QList<AIModelInfo>> parseAnthropicModels(const QByteArray& body);
std::optional<QList<AIModelInfo>> parseOllamaModels(const QByteArray& body);
std::optional<QList<AIModelInfo>> parseCloudModels(const QByteArray& body);

// The tags address of an Ollama base address ("" means this computer); throws ModelListError(badURL).
QUrl ollamaTagsURL(const QString& baseURL);
} // namespace ModelListFetchers
