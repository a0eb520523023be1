/*
 * Resolves the base address of a service by looking at its environment variable first and falling
 * back to the built-in URL. An override is used only after the scheme and host check, so a bad
 * value costs a trace line and the default still applies. Nothing is cached: url() reads the
 * environment again on each call.
 */
#include "platform/Endpoints.h"

#include "platform/TraceLog.h"

#include <QHostAddress>

QString Endpoints::environmentVariable(Name name) {
    switch (name) {
    case Name::CloudApi:
        return QStringLiteral("GLINTFRAME_ENDPOINT_CLOUD_API");
    case Name::WebSite:
        return QStringLiteral("GLINTFRAME_ENDPOINT_WEB_SITE");
    case Name::OpenRouter:
        return QStringLiteral("GLINTFRAME_ENDPOINT_OPENROUTER");
    case Name::OpenAI:
        return QStringLiteral("GLINTFRAME_ENDPOINT_OPENAI");
    case Name::Anthropic:
        return QStringLiteral("GLINTFRAME_ENDPOINT_ANTHROPIC");
    case Name::Mcp:
        return QStringLiteral("GLINTFRAME_ENDPOINT_MCP");
    }
    return {};
}

QUrl Endpoints::defaultUrl(Name name) {
    switch (name) {
    case Name::CloudApi:
        return QUrl(QStringLiteral("https://api.glintframe.app"));
    case Name::WebSite:
        return QUrl(QStringLiteral("https://glintframe.app"));
    case Name::OpenRouter:
        return QUrl(QStringLiteral("https://openrouter.ai/api/v1"));
    case Name::OpenAI:
        return QUrl(QStringLiteral("https://api.openai.com/v1"));
    case Name::Anthropic:
        return QUrl(QStringLiteral("https://api.anthropic.com/v1"));
    case Name::Mcp:
        return QUrl(QStringLiteral("https://mcp.glintframe.app"));
    }
    return {};
}

bool Endpoints::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool Endpoints::isAcceptable(const QUrl& url) {
    // The host test catches values without "//": "localhost:8080" parses as scheme "localhost"
    // with an empty host and is refused.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QUrl Endpoints::url(Name name) {
    const QString variable = environmentVariable(name);
    const QString value = qEnvironmentVariable(variable.toLatin1().constData());
    if (!value.isEmpty()) {
        QUrl override(value);
        if (isAcceptable(override)) {
            QString text = override.toString();
            while (text.endsWith(QLatin1Char('/')))
                text.chop(1);
            return QUrl(text);
        }
        debugTrace(QStringLiteral("[Glintframe] endpoints: ignoring %1 (https only, http for loopback)").arg(variable));
    }
    return defaultUrl(name);
}
