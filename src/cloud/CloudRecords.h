#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The records the cloud service sends, under their wire names. Decoding is strict: a required key that
// is missing, null or of another type fails the whole record with a UserFacingError that names the key;
// optional keys may be missing or null; keys a record does not declare are ignored. Timestamps stay the
// server's text.

struct CloudAuthUser {
    QString id;
    QString name;
    QString email;
    QString plan;
    std::optional<QString> image;
    bool operator==(const CloudAuthUser&) const = default;
};

struct CloudAuthCredentials {
    QString token;
    CloudAuthUser user;
};

struct QuotaResponse {
    QString plan;
    qint64 used = 0;
    qint64 limit = 0;
    qint64 remaining = 0;
    QString resets_at;
};

struct CloudStorageUsage {
    qint64 used_bytes = 0;
    qint64 limit_bytes = 0;
    qint64 remaining_bytes = 0;
    bool operator==(const CloudStorageUsage&) const = default;
};

struct CloudScreenshotMetadata {
    QString status;
    QList<QString> labels;
    std::optional<QString> caption;
    std::optional<QString> ocr_text;
    std::optional<QString> analyzed_at;
};

struct CloudScreenshot {
    QString id;
    QString name;
    std::optional<QString> slug;
    std::optional<QString> visibility;
    QString content_type;
    qint64 size_bytes = 0;
    qint64 width = 0;
    qint64 height = 0;
    QString created_at;
    std::optional<QString> shared_at;
    std::optional<QString> share_url;
    QString image_url;
    std::optional<QString> thumbnail_url;
    std::optional<QString> share_image_url;
    std::optional<CloudScreenshotMetadata> metadata;
};

struct CloudScreenshotUploadResponse {
    CloudScreenshot screenshot;
    CloudStorageUsage storage;
};

struct CloudScreenshotUploadTarget {
    QString upload_id;
    QString upload_url;
    QString expires_at;
    QList<QPair<QByteArray, QByteArray>> headers;
};

namespace CloudRecords {
// The body as a JSON object; throws when it is not one.
QJsonObject parseObject(const QByteArray& body, const char* record);

CloudAuthUser decodeUser(const QJsonObject& o);
QuotaResponse decodeQuota(const QJsonObject& o);
CloudStorageUsage decodeStorage(const QJsonObject& o);
CloudScreenshot decodeScreenshot(const QJsonObject& o);
CloudScreenshotUploadResponse decodeUploadResponse(const QJsonObject& o);
CloudScreenshotUploadTarget decodeUploadTarget(const QJsonObject& o);
QJsonObject requiredObject(const QJsonObject& o, const char* key, const char* record);
QString requiredString(const QJsonObject& o, const char* key, const char* record);
} // namespace CloudRecords
