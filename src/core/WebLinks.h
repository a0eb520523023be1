#pragma once

#include <QUrl>

// Pages of the product web site (its base address comes from Endpoints, WEB_SITE).
namespace WebLinks {
QUrl home();
QUrl contact();
QUrl report();
QUrl changelog();
QUrl dashboard();
QUrl activityDashboard();
QUrl mcpDashboard();
QUrl mcpDocs();
} // namespace WebLinks
