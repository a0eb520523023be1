#pragma once

#include <QString>
#include <QUrl>

// The addresses the program talks to, with their defaults. Each can be overridden for tests and
// self-hosting by the environment variable GLINTFRAME_ENDPOINT_<NAME> (CLOUD_API, WEB_SITE, OPENROUTER,
// OPENAI, ANTHROPIC, MCP). Only https is accepted, and http for loopback addresses.
class Endpoints {
public:
    enum class Name { CloudApi, WebSite, OpenRouter, OpenAI, Anthropic, Mcp };

    // The base address (no trailing slash). An override that is not acceptable is ignored (traced).
    static QUrl url(Name name);
    static QString environmentVariable(Name name);
    static QUrl defaultUrl(Name name);
    // https anywhere; http only to 127.0.0.0/8, ::1 and "localhost".
    static bool isAcceptable(const QUrl& url);
    static bool isLoopbackHost(const QString& host);
};
