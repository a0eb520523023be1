/*
 * Turns the service's JSON answers into record structs or throws a UserFacingError. parseObject()
 * checks the body as a whole, then a decode function picks its fields through the required and
 * optional helpers, and larger records are built from the decoders of smaller ones. The record
 * label passed along serves only the error text. Nothing is shared between calls, and a throw
 * drops the half-filled local, so a caller never receives a partial record.
 */
#include "cloud/CloudRecords.h"

#include "platform/UserFacingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace CloudRecords {
namespace {
// The key is named so that a report from a user points at the field.
[[noreturn]] void throwUnreadable(const char* record, const QString& key) {
    // A user without an e-mail reads: user: "email" is missing or of the wrong type. Both texts go
    // into one arg() call, which fills the places in a single pass; a key sent by the server that
    // itself contains "%1" is therefore not expanded.
    throw UserFacingError(QStringLiteral("The answer from Glintframe Cloud could not be read (%1: \"%2\" is missing or "
                                         "of the wrong type).")
                              .arg(QString::fromLatin1(record), key));
}

// Missing and null both give none, but a present value of another type still throws. An empty
// string is kept as a value and is not the same as none.
std::optional<QString> optionalString(const QJsonObject& o, const char* key, const char* record) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throwUnreadable(record, QString::fromLatin1(key));
    return v.toString();
}

// JSON has one number type, so 3 and 3.0 pass while 3.5 throws. Negative numbers are accepted.
qint64 requiredInteger(const QJsonObject& o, const char* key, const char* record) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        throwUnreadable(record, QString::fromLatin1(key));
    const double d = v.toDouble();
    // The bound lies just under the largest qint64, about 9.22e18, so the cast below cannot
    // overflow.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.2e18)
        throwUnreadable(record, QString::fromLatin1(key));
    // toInteger() keeps digits that a double loses: 9007199254740993 comes back whole, although
    // the double checked above holds 9007199254740992.
    return v.toInteger(qint64(d));
}
} // namespace

QJsonObject parseObject(const QByteArray& body, const char* record) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Valid JSON is not enough: "[]" parses without an error but is refused as not being an
    // object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw UserFacingError(QStringLiteral("The answer from Glintframe Cloud could not be read (%1 is not a JSON "
                                             "object).")
                                  .arg(QString::fromLatin1(record)));
    return doc.object();
}

// An empty string passes; only the type is checked.
QString requiredString(const QJsonObject& o, const char* key, const char* record) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throwUnreadable(record, QString::fromLatin1(key));
    return v.toString();
}

QJsonObject requiredObject(const QJsonObject& o, const char* key, const char* record) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isObject())
        throwUnreadable(record, QString::fromLatin1(key));
    return v.toObject();
}

// The values fill the struct by position, and the first four are all strings, so reordering the
// members of CloudAuthUser would swap them without a compile error. Braces evaluate left to right,
// so the first bad key is the one named.
CloudAuthUser decodeUser(const QJsonObject& o) {
    const char* r = "user";
    return {requiredString(o, "id", r), requiredString(o, "name", r), requiredString(o, "email", r),
            requiredString(o, "plan", r), optionalString(o, "image", r)};
}

// Positional as well, with three integers in a row. The remaining amount is taken as sent, not
// worked out from limit and used.
QuotaResponse decodeQuota(const QJsonObject& o) {
    const char* r = "quota";
    return {requiredString(o, "plan", r), requiredInteger(o, "used", r), requiredInteger(o, "limit", r),
            requiredInteger(o, "remaining", r), requiredString(o, "resets_at", r)};
}

CloudStorageUsage decodeStorage(const QJsonObject& o) {
    const char* r = "storage";
    return {requiredInteger(o, "used_bytes", r), requiredInteger(o, "limit_bytes", r),
            requiredInteger(o, "remaining_bytes", r)};
}

namespace {
CloudScreenshotMetadata decodeMetadata(const QJsonObject& o) {
    const char* r = "metadata";
    CloudScreenshotMetadata m;
    m.status = requiredString(o, "status", r);
    const QJsonValue labels = o.value(QLatin1String("labels"));
    // The list must be there, though it may be empty. One label that is not a string fails the
    // whole metadata record.
    if (!labels.isArray())
        throwUnreadable(r, QStringLiteral("labels"));
    for (const QJsonValue& label : labels.toArray()) {
        if (!label.isString())
            throwUnreadable(r, QStringLiteral("labels"));
        m.labels.append(label.toString());
    }
    m.caption = optionalString(o, "caption", r);
    m.ocr_text = optionalString(o, "ocr_text", r);
    m.analyzed_at = optionalString(o, "analyzed_at", r);
    return m;
}
} // namespace

CloudScreenshot decodeScreenshot(const QJsonObject& o) {
    const char* r = "screenshot";
    CloudScreenshot s;
    s.id = requiredString(o, "id", r);
    s.name = requiredString(o, "name", r);
    s.slug = optionalString(o, "slug", r);
    s.visibility = optionalString(o, "visibility", r);
    s.content_type = requiredString(o, "content_type", r);
    s.size_bytes = requiredInteger(o, "size_bytes", r);
    s.width = requiredInteger(o, "width", r);
    s.height = requiredInteger(o, "height", r);
    s.created_at = requiredString(o, "created_at", r);
    s.shared_at = optionalString(o, "shared_at", r);
    s.share_url = optionalString(o, "share_url", r);
    s.image_url = requiredString(o, "image_url", r);
    s.thumbnail_url = optionalString(o, "thumbnail_url", r);
    s.share_image_url = optionalString(o, "share_image_url", r);
    // Three cases: an object is decoded strictly, missing or null leaves the field unset, anything
    // else throws. An error inside the metadata fails the whole screenshot, since nothing catches
    // it here.
    const QJsonValue metadata = o.value(QLatin1String("metadata"));
    if (metadata.isObject())
        s.metadata = decodeMetadata(metadata.toObject());
    else if (!metadata.isUndefined() && !metadata.isNull())
        throwUnreadable(r, QStringLiteral("metadata"));
    return s;
}

// A missing part is reported under "upload", a bad field inside a part under "screenshot",
// "metadata" or "storage".
CloudScreenshotUploadResponse decodeUploadResponse(const QJsonObject& o) {
    return {decodeScreenshot(requiredObject(o, "screenshot", "upload")),
            decodeStorage(requiredObject(o, "storage", "upload"))};
}

CloudScreenshotUploadTarget decodeUploadTarget(const QJsonObject& o) {
    const char* r = "upload target";
    CloudScreenshotUploadTarget t;
    t.upload_id = requiredString(o, "upload_id", r);
    t.upload_url = requiredString(o, "upload_url", r);
    t.expires_at = requiredString(o, "expires_at", r);
    // The object is required but may be empty. QJsonObject iterates in key order, so the list does
    // not keep the order in which the server wrote the headers.
    const QJsonObject headers = requiredObject(o, "headers", r);
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (!it.value().isString())
            throwUnreadable(r, QStringLiteral("headers.") + it.key());
        t.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
    }
    return t;
}
} // namespace CloudRecords
