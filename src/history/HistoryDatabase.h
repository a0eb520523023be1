#pragma once

#include "platform/UserFacingError.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>

// A history failure: a database, file or schema error with the text shown to the user.
class HistoryStoreError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// An update that matched no row (updating a capture that is not stored).
class HistoryRecordNotFoundError : public HistoryStoreError {
public:
    using HistoryStoreError::HistoryStoreError;
};

// Another program holds the database and the busy timeout ran out: nothing was read or changed.
class HistoryBusyError : public HistoryStoreError {
public:
    using HistoryStoreError::HistoryStoreError;
};

// The file is an SQLite database whose pages are damaged (truncated, overwritten): it opens, but what it
// holds cannot all be read.
class HistoryDamagedError : public HistoryStoreError {
public:
    using HistoryStoreError::HistoryStoreError;
};

// What an open checks before anything is written to an existing file.
struct HistoryOpenRules {
    // A file whose user_version is higher was written by a newer version: refused with this text before
    // any byte or mode of it changes.
    std::optional<int> newestVersion;
    QString newerVersionMessage;
    // Reads every page once; damage found throws HistoryDamagedError (the file is left as it was).
    bool checkPages = false;
};

// How values sit in columns: dates as fixed-width UTC text (so text order is time order), Booleans as
// 0/1, absent values as NULL.
namespace HistoryValue {
QString dateText(const QDateTime& date);
// Invalid QDateTime for text that is not in the stored form.
QDateTime parseDate(QStringView text);
// The bound form of an optional: NULL when absent.
template <typename T> QVariant optional(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}
} // namespace HistoryValue

// One fetched row, read by column name; a column the row does not have reads as NULL.
class HistoryRow {
public:
    HistoryRow(std::shared_ptr<const QHash<QString, int>> columns, QVariantList values)
        : columns_(std::move(columns)), values_(std::move(values)) {}

    QVariant value(const QString& column) const;
    bool isNull(const QString& column) const { return value(column).isNull(); }
    QString string(const QString& column) const { return value(column).toString(); }
    std::optional<QString> optionalString(const QString& column) const;
    qint64 integer(const QString& column) const { return value(column).toLongLong(); }
    std::optional<qint64> optionalInteger(const QString& column) const;
    double real(const QString& column) const { return value(column).toDouble(); }
    std::optional<double> optionalReal(const QString& column) const;
    bool boolean(const QString& column, bool whenNull = false) const;
    std::optional<QByteArray> optionalBytes(const QString& column) const;
    QDateTime date(const QString& column) const;

private:
    std::shared_ptr<const QHash<QString, int>> columns_;
    QVariantList values_;
};

// Column name → value of one record; QVariant types map to SQLite as QString → TEXT, integers →
// INTEGER, double → REAL, bool → 0/1, QByteArray → BLOB, QDateTime → date text, null → NULL.
using HistoryValues = QList<QPair<QString, QVariant>>;

struct HistoryFilter {
    enum class Op { equal, less, lessOrEqual, greaterOrEqual, in, isNull };
    QString column;
    Op op = Op::equal;
    QVariant value;
    QVariantList values; // for in
};

// A SELECT/DELETE/UPDATE target: one table, filters joined with AND, an order, a limit, and optionally
// one selected column. Column names come from our code only; every value is bound.
class HistoryQuery {
public:
    explicit HistoryQuery(QString table) : table_(std::move(table)) {}
    HistoryQuery& where(const QString& column, const QVariant& value);
    HistoryQuery& where(const QString& column, HistoryFilter::Op op, const QVariant& value);
    HistoryQuery& whereIn(const QString& column, const QVariantList& values);
    HistoryQuery& whereNull(const QString& column);
    HistoryQuery& orderBy(const QString& column, bool descending = false);
    HistoryQuery& limit(int count);
    HistoryQuery& select(const QString& column);

    const QString& table() const { return table_; }
    const QList<HistoryFilter>& filters() const { return filters_; }
    const QString& orderColumn() const { return orderColumn_; }
    bool descending() const { return descending_; }
    std::optional<int> rowLimit() const { return limit_; }
    const QString& selectedColumn() const { return selected_; }

private:
    QString table_;
    QList<HistoryFilter> filters_;
    QString orderColumn_;
    bool descending_ = false;
    std::optional<int> limit_;
    QString selected_;
};

struct HistoryColumnDefinition {
    QString name;
    QString type;
    bool primaryKey = false;
    bool notNull = false;
    bool indexed = false;
};

class HistoryConnectionPrivate;

// What a read or write body works with: the one connection of a database queue.
class HistoryConnection {
public:
    explicit HistoryConnection(HistoryConnectionPrivate* d) : d_(d) {}

    QList<HistoryRow> fetchAll(const HistoryQuery& query) const;
    std::optional<HistoryRow> fetchOne(const HistoryQuery& query) const;
    // Deletes every row matching the query's filters; returns the number deleted.
    int deleteAll(const HistoryQuery& query) const;
    // Sets the given columns on every row matching the query's filters; returns the number changed.
    int updateAll(const HistoryQuery& query, const HistoryValues& assignments) const;
    void insert(const QString& table, const HistoryValues& values) const;
    // Update-or-insert keyed by keyColumn (which must be among values).
    void upsert(const QString& table, const QString& keyColumn, const HistoryValues& values) const;
    // One parameterised statement with positional arguments; returns the number of rows changed.
    int execute(const QString& sql, const QVariantList& arguments = {}) const;
    QStringList columns(const QString& table) const;
    // The file's own version number (SQLite's user_version).
    int userVersion() const;
    void setUserVersion(int version) const;
    void createTable(const QString& table, const QList<HistoryColumnDefinition>& columns) const;
    void addColumn(const QString& table, const QString& column, const QString& type, bool notNull,
                   const QString& defaultSql = {}) const;

private:
    HistoryConnectionPrivate* d_;
};

// The serial database queue: one connection, one body at a time, on the caller's thread. Writes are
// transactions (committed when the body returns, rolled back when it throws). The file is opened in
// WAL mode with a busy timeout, so that several owners with their own queue on the same file wait for
// each other instead of failing.
class HistoryDatabase {
public:
    // Opens (creating, 0600) the database at path. Throws HistoryStoreError, and never touches a file
    // that is not an SQLite database, nor one the rules refuse.
    static std::shared_ptr<HistoryDatabase> open(const QString& path, const HistoryOpenRules& rules = {});
    // The words for a history folder or file this program may not write to.
    static QString readOnlyMessage();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    const QString& path() const { return path_; }

    template <typename Body> auto read(Body&& body) -> decltype(body(std::declval<const HistoryConnection&>())) {
        return run(false, std::forward<Body>(body));
    }

    template <typename Body> auto write(Body&& body) -> decltype(body(std::declval<const HistoryConnection&>())) {
        return run(true, std::forward<Body>(body));
    }

private:
    // One transaction (a writing one when `writes`) around the body, under the lock.
    template <typename Body>
    auto run(bool writes, Body&& body) -> decltype(body(std::declval<const HistoryConnection&>())) {
        std::lock_guard lock(mutex_);
        Scope scope(*this, writes);
        if constexpr (std::is_void_v<decltype(body(connection()))>) {
            body(connection());
            scope.finish();
        } else {
            auto result = body(connection());
            scope.finish();
            return result;
        }
    }

    HistoryDatabase() = default;
    const HistoryConnection& connection() const { return *connection_; }
    void begin(bool write);
    void commit();
    void rollback() noexcept;

    // Begins on creation; finish() commits, destruction without finish() rolls back.
    class Scope {
    public:
        Scope(HistoryDatabase& db, bool write) : db_(db) { db_.begin(write); }
        ~Scope() {
            if (!done_)
                db_.rollback();
        }
        void finish() {
            db_.commit();
            done_ = true;
        }

    private:
        HistoryDatabase& db_;
        bool done_ = false;
    };

    QString path_;
    std::unique_ptr<HistoryConnectionPrivate> d_;
    std::unique_ptr<HistoryConnection> connection_;
    std::recursive_mutex mutex_;
};
