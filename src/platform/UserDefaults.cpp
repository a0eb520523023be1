/*
 * Holds settings in a map in memory, filled from a JSON file by the constructor and written back
 * whole after changes. The typed readers take a copy of the value under mutex_ and convert it
 * after the lock is released. Changes go through changedLocked(), which saves on the spot or
 * queues one job on a single-thread pool. Where both locks are needed, writeMutex_ is taken before
 * mutex_; the reverse order could deadlock. Methods ending in Locked expect the caller to hold
 * mutex_.
 */
#include "platform/UserDefaults.h"

#include "platform/BackgroundThread.h"
#include "platform/JsonInteger.h"
#include "platform/TraceLog.h"
#include "platform/XdgPaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThreadPool>
#include <QSaveFile>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {
// Not owned: whoever installs a store here keeps it alive until it is replaced.
std::atomic<UserDefaults*> g_standardOverride{nullptr};

// A number as an integer, its fraction dropped: NaN, the infinities and values beyond 64 bits read as
// absent (converting them is undefined behaviour).
std::optional<qint64> toInteger(double d) {
    // Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2.
    return exactInteger(std::trunc(d));
}

std::optional<double> finiteNumber(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// On disk every top-level value carries its type, so that 2.0 stays a double, 1 stays an integer and
// true stays a Boolean across a round trip: {"key": {"type": "double", "value": 2}}.
QJsonObject encode(const QVariant& v) {
    // Narrower types are widened on the way: a Short is read back as a 64-bit integer and a Float
    // as a double. A type without a case of its own is saved as its text and comes back as a
    // string.
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o[QStringLiteral("type")] = QStringLiteral("bool");
        o[QStringLiteral("value")] = v.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        o[QStringLiteral("type")] = QStringLiteral("int");
        // Kept as text so that 64-bit values survive JSON's doubles.
        o[QStringLiteral("value")] = QString::number(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        o[QStringLiteral("type")] = QStringLiteral("double");
        o[QStringLiteral("value")] = v.toDouble();
        break;
    case QMetaType::QByteArray:
        o[QStringLiteral("type")] = QStringLiteral("data");
        o[QStringLiteral("value")] = QString::fromLatin1(v.toByteArray().toBase64());
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        // The type tag covers the array itself. Its elements are plain JSON, so they come back as
        // whatever types Qt derives from JSON. The same holds for dictionaries.
        o[QStringLiteral("type")] = QStringLiteral("array");
        o[QStringLiteral("value")] = QJsonArray::fromVariantList(v.toList());
        break;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        o[QStringLiteral("type")] = QStringLiteral("dict");
        o[QStringLiteral("value")] = QJsonObject::fromVariantMap(v.toMap());
        break;
    default:
        o[QStringLiteral("type")] = QStringLiteral("string");
        o[QStringLiteral("value")] = v.toString();
        break;
    }
    return o;
}

// A tag and a value that disagree give nothing, and load() then skips that entry while keeping the
// others.
std::optional<QVariant> decode(const QJsonValue& j) {
    if (!j.isObject())
        return std::nullopt;
    const QJsonObject o = j.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue value = o.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && value.isBool())
        return QVariant(value.toBool());
    if (type == QLatin1String("int")) {
        bool ok = false;
        // A bare JSON number is refused here: toString() of a non-string is empty and does not
        // parse. So "5" is read and 5 is not.
        qint64 n = value.toString().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(n);
    }
    if (type == QLatin1String("double") && value.isDouble() && std::isfinite(value.toDouble()))
        return QVariant(value.toDouble());
    if (type == QLatin1String("string") && value.isString())
        return QVariant(value.toString());
    if (type == QLatin1String("data") && value.isString())
        return QVariant(QByteArray::fromBase64(value.toString().toLatin1()));
    if (type == QLatin1String("array") && value.isArray())
        return QVariant(value.toArray().toVariantList());
    if (type == QLatin1String("dict") && value.isObject())
        return QVariant(value.toObject().toVariantMap());
    return std::nullopt;
}
} // namespace

UserDefaults& UserDefaults::standard() {
    if (UserDefaults* store = g_standardOverride.load())
        return *store;
    // Created once, even with several threads asking, and not deleted, so it stays usable while
    // other statics are torn down. Its destructor therefore does not run at exit; synchronize() is
    // the way to get pending background changes onto the disk.
    static UserDefaults* store = new UserDefaults(XdgPaths::configDir() + QStringLiteral("/defaults.json"));
    return *store;
}

void UserDefaults::setStandardForTesting(UserDefaults* store) {
    // Work a test left on a pool (opening a history reads its retention setting, for one) may still
    // read the store being replaced, which its test is about to free: that work ends first.
    if (g_standardOverride.load() && g_standardOverride.load() != store && !BackgroundThread::waitForPools(120000))
        std::fprintf(stderr, "UserDefaults: work on a thread pool outlived its test's settings by two minutes\n");
    // Reached even after a timed-out wait. The wait applies when one override gives way to another
    // store or to null; installing the first override skips it.
    g_standardOverride = store;
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent) : QObject(parent), filePath_(filePath) {
    load();
}

UserDefaults::~UserDefaults() {
    // Has to come before mutex_ is taken: a queued job uses this object and needs that mutex, so
    // waiting for it with the lock held would deadlock.
    if (background_)
        BackgroundThread::namedPool("SettingsWriter", 1).waitForDone();
    QMutexLocker lock(&mutex_);
    // Gives a change whose earlier write failed one more try.
    if (dirty_)
        saveLocked();
}

// Affects later changes; a job already queued still runs, and switching does not itself write
// anything.
void UserDefaults::setWritesInBackground(bool on) {
    QMutexLocker lock(&mutex_);
    background_ = on;
}

void UserDefaults::load() {
    QFile file(filePath_);
    if (!file.exists())
        return;
    // Never overwrite a file we could not read (no permission, or not JSON): keep it aside so nothing is
    // lost, and start empty. Where it cannot even be moved, nothing is saved over it for this run.
    const auto setAside = [this](const char* kind) {
        // Gives a name such as defaults.json.corrupt- followed by the UTC time to the second.
        // QFile::rename() does not overwrite, so a name already taken counts as a failed move.
        const QString aside = filePath_ + QLatin1Char('.') + QLatin1String(kind) + QLatin1Char('-') +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (QFile::rename(filePath_, aside)) {
            setAsidePath_ = aside;
            debugTrace(QStringLiteral("[Glintframe] defaults: unreadable settings file kept as %1").arg(aside));
            return;
        }
        readOnly_ = true;
        debugTrace(QStringLiteral("[Glintframe] defaults: %1 cannot be read or moved aside; settings changes are "
                                  "kept in memory only for this run")
                       .arg(filePath_));
    };
    if (!file.open(QIODevice::ReadOnly)) {
        setAside("unreadable");
        return;
    }
    const QByteArray bytes = file.readAll();
    // Asked before close(), which can reset the error. A read that broke off halfway is thus told
    // apart from a file that was read whole but is not JSON.
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        setAside("unreadable");
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // An empty file and a top-level array also count as corrupt.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        setAside("corrupt");
        return;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto v = decode(it.value()))
            values_.insert(it.key(), *v);
    }
}

QByteArray UserDefaults::encodedLocked() const {
    QJsonObject root;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it)
        root.insert(it.key(), encode(it.value()));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Uses nothing of the store but filePath_, so writePending() can call it without mutex_. QSaveFile
// writes to a temporary file and renames it over the old one in commit(); on failure the previous
// settings file stays as it was.
bool UserDefaults::writeFile(const QByteArray& json) const {
    const QFileInfo info(filePath_);
    XdgPaths::ensurePrivateDir(info.absolutePath());
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        debugTrace(QStringLiteral("[Glintframe] defaults: cannot write %1").arg(filePath_));
        return false;
    }
    // Set before the content is written, so the settings are readable by their owner alone from
    // the start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result needs no check here: QSaveFile remembers a failed write and commit() then returns
    // false.
    file.write(json);
    if (!file.commit()) {
        debugTrace(QStringLiteral("[Glintframe] defaults: saving %1 failed").arg(filePath_));
        return false;
    }
    return true;
}

// The disk write happens with mutex_ held, so memory cannot change between encoding and clearing
// dirty_. On failure dirty_ stays set for a later try.
bool UserDefaults::saveLocked() {
    if (readOnly_)
        return false;
    if (!writeFile(encodedLocked()))
        return false;
    dirty_ = false;
    return true;
}

void UserDefaults::changedLocked() {
    ++generation_;
    dirty_ = true;
    if (!background_) {
        saveLocked();
        return;
    }
    // The queued job has not taken its copy yet and will include this change. Ten quick changes
    // can thus end in a single write.
    if (writeScheduled_)
        return;
    writeScheduled_ = true;
    BackgroundThread::namedPool("SettingsWriter", 1).start([this] { writePending(); });
}

void UserDefaults::writePending() {
    // Taken before the copy is made. Otherwise a job holding an older copy could finish after
    // synchronize() and put old values back on the disk.
    QMutexLocker writing(&writeMutex_);
    QByteArray json;
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex_);
        // Cleared under the same lock as the copy: a change made after this point is not in the
        // copy and so queues a new job.
        writeScheduled_ = false;
        if (!dirty_ || readOnly_)
            return;
        json = encodedLocked();
        generation = generation_;
    }
    // mutex_ is free during the disk work, so readers and setters are not held up by it.
    const bool written = writeFile(json);
    QMutexLocker lock(&mutex_);
    // If generation 7 was copied and a change made it 8 during the write, the file is already
    // behind and dirty_ stays set for the job that change queued.
    if (written && generation == generation_)
        dirty_ = false;
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.contains(key);
}

QVariant UserDefaults::object(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.value(key);
}

// Texts are judged here and not by QVariant::toBool(), which takes any text other than empty, "0"
// and "false" as true, "no" included. Here "no" is false and "0.5" is true. Lists, dictionaries,
// bytes and absent values are false.
bool UserDefaults::readAsBool(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return std::isfinite(v.toDouble()) && v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("yes") || s == QLatin1String("true"))
            return true;
        const auto d = finiteNumber(s);
        return d && *d != 0.0;
    }
    default:
        return false;
    }
}

bool UserDefaults::boolValue(const QString& key) const {
    return readAsBool(object(key));
}

qint64 UserDefaults::integerValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    // QVariant's own conversion would round 2.6 to 3; this path drops the fraction and gives 2.
    if (v.typeId() == QMetaType::Double)
        return toInteger(v.toDouble()).value_or(0);
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        // Tried before the double path because a double cannot hold every 64-bit integer:
        // 9007199254740993 would come back as 9007199254740992. Texts such as "3.9" or "1e3" fail
        // here and go through the double, giving 3 and 1000.
        const qint64 exact = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return exact;
        const auto d = finiteNumber(v.toString());
        return d ? toInteger(*d).value_or(0) : 0;
    }
    return v.canConvert<qint64>() ? v.toLongLong() : 0;
}

// A text counts by its number alone, so "yes" gives 0.0 here although readAsBool() takes it as
// true.
double UserDefaults::doubleValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (v.typeId() == QMetaType::QString)
        return finiteNumber(v.toString()).value_or(0.0);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// A Boolean, a list or bytes give no text at all, so the caller can tell them from an empty
// string.
std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toString();
    default:
        return std::nullopt;
    }
}

QVariantList UserDefaults::arrayValue(const QString& key) const {
    const QVariant v = object(key);
    // The type has to match exactly. A string list passes because setValue() has already stored it
    // as a QVariantList.
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList{};
}

QVariantMap UserDefaults::dictionaryValue(const QString& key) const {
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

QByteArray UserDefaults::dataValue(const QString& key) const {
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray{};
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    // Brings the value to the type it would have after a reload, so that readers testing for exact
    // types answer the same before and after a restart. An Int 5, for example, is stored as a
    // 64-bit 5.
    QVariant normalised = value;
    if (value.typeId() == QMetaType::QStringList)
        normalised = QVariant(value.toList());
    else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::UInt)
        normalised = QVariant(value.toLongLong());
    else if (value.typeId() == QMetaType::Float)
        normalised = QVariant(value.toDouble());
    else if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap m;
        const QVariantHash h = value.toHash();
        for (auto it = h.begin(); it != h.end(); ++it)
            m.insert(it.key(), it.value());
        normalised = m;
    }
    {
        // The lock ends with this block, before the signal. The mutex is not recursive, so a
        // directly connected slot that reads a setting would otherwise deadlock. Setting an equal
        // value still saves and signals.
        QMutexLocker lock(&mutex_);
        values_.insert(key, normalised);
        changedLocked();
    }
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString& key) {
    {
        QMutexLocker lock(&mutex_);
        // Removing a key that is not there neither writes nor signals.
        if (!values_.remove(key))
            return;
        changedLocked();
    }
    Q_EMIT valueChanged(key);
}

bool UserDefaults::synchronize() {
    // Waits for a background write in progress before looking at dirty_. A job still queued
    // afterwards finds nothing unsaved and returns.
    QMutexLocker writing(&writeMutex_);
    QMutexLocker lock(&mutex_);
    return !dirty_ || saveLocked();
}

QStringList UserDefaults::keys() const {
    QMutexLocker lock(&mutex_);
    return values_.keys();
}
