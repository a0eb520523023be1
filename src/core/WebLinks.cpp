/*
 * Builds the product's page addresses by putting a fixed path on the base address from Endpoints.
 */
#include "core/WebLinks.h"

#include "platform/Endpoints.h"

namespace {
QUrl page(const char* path) {
    QUrl url = Endpoints::url(Endpoints::Name::WebSite);
    // setPath replaces any path the base address has, so each caller passes the whole path with
    // its leading slash.
    url.setPath(QString::fromLatin1(path));
    return url;
}
} // namespace

namespace WebLinks {
QUrl home() {
    return page("/");
}
QUrl contact() {
    return page("/contact");
}
QUrl report() {
    return page("/report");
}
QUrl changelog() {
    return page("/changelog");
}
QUrl dashboard() {
    return page("/dashboard");
}
QUrl activityDashboard() {
    return page("/dashboard/activity");
}
QUrl mcpDashboard() {
    return page("/dashboard/mcp");
}
QUrl mcpDocs() {
    return page("/docs/mcp");
}
} // namespace WebLinks
