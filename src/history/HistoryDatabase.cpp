/*
 * Runs the history's SQL over one SQLite connection: it builds statements from query objects,
 * converts values between Qt and SQLite, and turns SQLite failures into errors worded for the
 * user. Names are written into the SQL text while row values are bound by position, so clause text
 * and argument list must grow in the same order. Long membership lists are split over several
 * statements whose results are merged again. Opening first checks an existing file by reading it
 * and changes it only after that. The statement methods start no transaction, so work that must
 * succeed or fail as a whole belongs between begin and commit, with rollback on failure.
 */
#include "history/HistoryDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Well under SQLite's bound-variable limit, so a long id list is split into several statements.
constexpr int kMaxBoundInValues = 500;
constexpr int kBusyTimeoutMs = 10000;

// SQLite cannot bind identifiers, so they go into the text in quotes, which also allows a keyword
// as a name. The name itself must not contain a double quote.
QString quoted(const QString& identifier) {
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

enum class Access { read, write };

// What went wrong, in the user's words where the cause is one a user can act on. A damaged file says
// what it means for the work at hand: a read shows nothing, a write adds nothing.
[[noreturn]] void throwDatabaseError(const SQLite::Exception& e, Access access) {
    // SQLite puts details in the higher bits of an extended code and the primary code in the low
    // byte. For example 517, a busy snapshot, masks to 5, SQLITE_BUSY.
    switch (e.getErrorCode() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw HistoryBusyError(QStringLiteral("The history database is in use by another program. Captures are "
                                              "recorded again as soon as it is free."));
    case SQLITE_FULL:
        throw HistoryStoreError(QStringLiteral("The disk is full, so the history could not be written."));
    case SQLITE_READONLY:
    case SQLITE_PERM:
        throw HistoryStoreError(HistoryDatabase::readOnlyMessage());
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw HistoryDamagedError(
            access == Access::read
                ? QStringLiteral("The history database is damaged, so it can't be read. Quit and reopen Glintframe "
                                 "to keep the damaged file aside and start a new history.")
                : QStringLiteral("The history database is damaged, so nothing could be written to it. Quit and "
                                 "reopen Glintframe to keep the damaged file aside and start a new history."));
    default:
        throw HistoryStoreError(QStringLiteral("The history database reported an error: %1")
                                    .arg(QString::fromUtf8(e.getErrorStr() ? e.getErrorStr() : e.what())));
    }
}

void bindValue(SQLite::Statement& statement, int index, const QVariant& value) {
    // Binding an index without a value stores NULL. In Qt 6 a variant holding a null QString is
    // not itself null, so it ends up as empty text; pass an empty QVariant to store NULL.
    if (value.isNull() || !value.isValid()) {
        statement.bind(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        statement.bind(index, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        statement.bind(index, static_cast<int64_t>(value.toLongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        statement.bind(index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // This bind overload copies the bytes into SQLite, so the local array may go away before
        // the statement runs.
        statement.bind(index, bytes.constData(), static_cast<int>(bytes.size()));
        break;
    }
    case QMetaType::QDateTime:
        statement.bind(index, HistoryValue::dateText(value.toDateTime()).toStdString());
        break;
    default:
        statement.bind(index, value.toString().toStdString());
        break;
    }
}

QVariant columnValue(const SQLite::Column& column) {
    // The type is that of the stored value, not the declared column type, since SQLite lets them
    // differ from row to row. NULL becomes an invalid QVariant, which the optional getters of
    // HistoryRow report as absent.
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(column.getInt64());
    case SQLITE_FLOAT:
        return column.getDouble();
    case SQLITE_TEXT:
        return QString::fromUtf8(column.getText(), column.getBytes());
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
    default:
        return {};
    }
}

const char* opText(HistoryFilter::Op op) {
    switch (op) {
    case HistoryFilter::Op::equal:
        return " = ?";
    case HistoryFilter::Op::less:
        return " < ?";
    case HistoryFilter::Op::lessOrEqual:
        return " <= ?";
    case HistoryFilter::Op::greaterOrEqual:
        return " >= ?";
    case HistoryFilter::Op::isNull:
        return " IS NULL";
    // Membership has no fixed text because its number of marks depends on the chunk; whereClause
    // writes it itself.
    case HistoryFilter::Op::in:
        break;
    }
    return "";
}

// The WHERE clause of the filters with inValues standing in for the (one) membership filter.
QString whereClause(const QList<HistoryFilter>& filters, const QVariantList& inValues, QVariantList& arguments) {
    QStringList parts;
    for (const HistoryFilter& f : filters) {
        // Each mark added here needs its argument added in the same step. An equality filter
        // followed by three ids gives "a" = ? AND "b" IN (?,?,?) with four arguments in that
        // order.
        if (f.op == HistoryFilter::Op::in) {
            QStringList marks(inValues.size(), QStringLiteral("?"));
            parts << quoted(f.column) + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
            arguments += inValues;
        } else {
            parts << quoted(f.column) + QLatin1String(opText(f.op));
            // IS NULL has no mark, and an argument for it would shift every later value by one
            // place.
            if (f.op != HistoryFilter::Op::isNull)
                arguments << f.value;
        }
    }
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

const HistoryFilter* membershipFilter(const HistoryQuery& query) {
    for (const HistoryFilter& f : query.filters())
        if (f.op == HistoryFilter::Op::in)
            return &f;
    return nullptr;
}

// Runs body once per chunk of the membership filter's values (once when there is none); nothing when
// the membership list is empty, since no row can match it.
template <typename Body> void forEachChunk(const HistoryQuery& query, Body&& body) {
    const HistoryFilter* in = membershipFilter(query);
    if (!in) {
        body(QVariantList());
        return;
    }
    // 1200 values run as chunks of 500, 500 and 200. The other filters are repeated in each
    // statement, and their arguments come on top of the 500. The values are expected to be
    // distinct, since one that appears in two chunks matches its rows in both.
    for (qsizetype start = 0; start < in->values.size(); start += kMaxBoundInValues)
        body(in->values.mid(start, kMaxBoundInValues));
}

// Follows SQLite's own ordering so that merged chunks look like one sorted result: NULL comes
// first, and plain ASCII text such as the stored dates compares the same way here as in SQLite's
// default collation.
bool variantLess(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() && !b.isNull();
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString() < b.toString();
    return a.toDouble() < b.toDouble();
}
} // namespace

// Owns the SQLite handle. HistoryConnection only borrows a pointer to this object, so it must not
// outlive it.
class HistoryConnectionPrivate {
public:
    // SQLITE_OPEN_NOFOLLOW repeats the link check of HistoryDatabase::open inside SQLite, for a
    // link that appears between that check and this call.
    explicit HistoryConnectionPrivate(const QString& path)
        : db(QFile::encodeName(path).toStdString(),
             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOFOLLOW) {}

    SQLite::Statement prepare(const QString& sql, const QVariantList& arguments) {
        SQLite::Statement statement(db, sql.toStdString());
        // SQLite numbers its parameters from 1, the list from 0.
        for (int i = 0; i < arguments.size(); ++i)
            bindValue(statement, i + 1, arguments.at(i));
        return statement;
    }

    SQLite::Database db;
};

// ---- values ----

namespace HistoryValue {
// Fixed width, largest unit first and always UTC, so comparing two stored texts compares the
// times. The less and greaterOrEqual filters and ORDER BY depend on this.
QString dateText(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QDateTime parseDate(QStringView text) {
    // Fixed width "yyyy-MM-dd HH:mm:ss.SSS"; parsed by hand because whole-history reads parse thousands.
    if (text.size() < 19)
        return {};
    // Clears ok at the first character that is not a digit and never sets it again, so a single
    // test after all fields is enough.
    auto number = [&](int from, int length, bool& ok) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            const QChar c = text.at(i);
            if (!c.isDigit()) {
                ok = false;
                return 0;
            }
            n = n * 10 + c.digitValue();
        }
        return n;
    };
    bool ok = true;
    // In "2024-03-05 14:07:09.250" the fields start at 0, 5, 8, 11, 14 and 17. The characters
    // between them are not examined, so a T in place of the space is accepted too.
    const int year = number(0, 4, ok), month = number(5, 2, ok), day = number(8, 2, ok);
    const int hour = number(11, 2, ok), minute = number(14, 2, ok), second = number(17, 2, ok);
    int ms = 0;
    // The fraction is optional: a text of 19 characters means zero milliseconds, as does a
    // fraction with fewer than three digits.
    if (text.size() >= 23 && text.at(19) == QLatin1Char('.'))
        ms = number(20, 3, ok);
    if (!ok)
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // Digits alone do not make a date; month 13 or 30 February ends here as an invalid QDateTime.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}
} // namespace HistoryValue

// ---- rows ----

QVariant HistoryRow::value(const QString& column) const {
    // A column that was not fetched reads the same as NULL. A misspelt name, or one left out by
    // select(), therefore raises no error.
    const auto it = columns_->constFind(column);
    return it == columns_->constEnd() ? QVariant() : values_.at(it.value());
}

std::optional<QString> HistoryRow::optionalString(const QString& column) const {
    const QVariant v = value(column);
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

std::optional<qint64> HistoryRow::optionalInteger(const QString& column) const {
    const QVariant v = value(column);
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

std::optional<double> HistoryRow::optionalReal(const QString& column) const {
    const QVariant v = value(column);
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}

bool HistoryRow::boolean(const QString& column, bool whenNull) const {
    const QVariant v = value(column);
    return v.isNull() ? whenNull : v.toLongLong() != 0;
}

std::optional<QByteArray> HistoryRow::optionalBytes(const QString& column) const {
    const QVariant v = value(column);
    return v.isNull() ? std::nullopt : std::optional<QByteArray>(v.toByteArray());
}

QDateTime HistoryRow::date(const QString& column) const {
    return HistoryValue::parseDate(string(column));
}

// ---- queries ----

HistoryQuery& HistoryQuery::where(const QString& column, const QVariant& value) {
    return where(column, HistoryFilter::Op::equal, value);
}

HistoryQuery& HistoryQuery::where(const QString& column, HistoryFilter::Op op, const QVariant& value) {
    filters_.append(HistoryFilter{column, op, value, {}});
    return *this;
}

HistoryQuery& HistoryQuery::whereIn(const QString& column, const QVariantList& values) {
    // At most one membership filter per query: forEachChunk splits only the first, and whereClause
    // would give a second one the same values.
    Q_ASSERT(!membershipFilter(*this));
    filters_.append(HistoryFilter{column, HistoryFilter::Op::in, {}, values});
    return *this;
}

HistoryQuery& HistoryQuery::whereNull(const QString& column) {
    filters_.append(HistoryFilter{column, HistoryFilter::Op::isNull, {}, {}});
    return *this;
}

HistoryQuery& HistoryQuery::orderBy(const QString& column, bool descending) {
    orderColumn_ = column;
    descending_ = descending;
    return *this;
}

HistoryQuery& HistoryQuery::limit(int count) {
    limit_ = count;
    return *this;
}

HistoryQuery& HistoryQuery::select(const QString& column) {
    selected_ = column;
    return *this;
}

// ---- connection ----

QList<HistoryRow> HistoryConnection::fetchAll(const HistoryQuery& query) const {
    QList<HistoryRow> rows;
    std::shared_ptr<QHash<QString, int>> names;
    int chunks = 0;
    try {
        forEachChunk(query, [&](const QVariantList& inValues) {
            ++chunks;
            QVariantList arguments;
            QString sql = QStringLiteral("SELECT ") +
                          (query.selectedColumn().isEmpty() ? QStringLiteral("*") : quoted(query.selectedColumn())) +
                          QStringLiteral(" FROM ") + quoted(query.table()) +
                          whereClause(query.filters(), inValues, arguments);
            if (!query.orderColumn().isEmpty())
                sql += QStringLiteral(" ORDER BY ") + quoted(query.orderColumn()) +
                       (query.descending() ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
            // Each chunk may stop at the limit, because a row beyond it within its own chunk
            // cannot be among the first rows overall.
            if (query.rowLimit())
                sql += QStringLiteral(" LIMIT ") + QString::number(*query.rowLimit());
            SQLite::Statement statement = d_->prepare(sql, arguments);
            const int count = statement.getColumnCount();
            // Every chunk selects the same columns, so the name table is built once and shared by
            // all rows.
            if (!names) {
                names = std::make_shared<QHash<QString, int>>();
                for (int i = 0; i < count; ++i)
                    names->insert(QString::fromUtf8(statement.getColumnName(i)), i);
            }
            while (statement.executeStep()) {
                QVariantList values;
                values.reserve(count);
                for (int i = 0; i < count; ++i)
                    values.append(columnValue(statement.getColumn(i)));
                rows.append(HistoryRow(names, std::move(values)));
            }
        });
    } catch (const SQLite::Exception& e) {
        throwDatabaseError(e, Access::read);
    }
    // Each chunk arrives sorted, but their concatenation is not. With 1200 ids and a limit of 50,
    // up to 150 rows are sorted here and then cut to 50. The comparison reads the order column
    // from the rows, so that column must be among those fetched.
    if (chunks > 1 && !query.orderColumn().isEmpty()) {
        const QString column = query.orderColumn();
        const bool descending = query.descending();
        std::stable_sort(rows.begin(), rows.end(), [&](const HistoryRow& a, const HistoryRow& b) {
            // Descending order swaps the operands instead of negating the result; a negated
            // comparison would call equal rows less than each other, which std::stable_sort does
            // not allow.
            return descending ? variantLess(b.value(column), a.value(column))
                              : variantLess(a.value(column), b.value(column));
        });
    }
    if (chunks > 1 && query.rowLimit() && rows.size() > *query.rowLimit())
        rows = rows.mid(0, *query.rowLimit());
    return rows;
}

std::optional<HistoryRow> HistoryConnection::fetchOne(const HistoryQuery& query) const {
    HistoryQuery one = query;
    // The limit is set on a copy, so the caller's query keeps its own. With a chunked membership
    // list each chunk yields at most one row, and fetchAll picks the first in order.
    one.limit(1);
    QList<HistoryRow> rows = fetchAll(one);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Only the table and the filters count; a limit or order set on the query has no effect, and a
// query without filters empties the table. An empty membership list deletes nothing. Outside a
// transaction each chunk commits by itself, so a failure in a later one leaves the earlier
// deletions in place.
int HistoryConnection::deleteAll(const HistoryQuery& query) const {
    int changed = 0;
    forEachChunk(query, [&](const QVariantList& inValues) {
        QVariantList arguments;
        const QString sql =
            QStringLiteral("DELETE FROM ") + quoted(query.table()) + whereClause(query.filters(), inValues, arguments);
        changed += execute(sql, arguments);
    });
    return changed;
}

int HistoryConnection::updateAll(const HistoryQuery& query, const HistoryValues& assignments) const {
    int changed = 0;
    forEachChunk(query, [&](const QVariantList& inValues) {
        QVariantList arguments;
        QStringList sets;
        // The SET marks come before the WHERE marks in the text, so the assigned values must enter
        // the argument list before whereClause appends its own.
        for (const auto& [column, value] : assignments) {
            sets << quoted(column) + QStringLiteral(" = ?");
            arguments << value;
        }
        const QString sql = QStringLiteral("UPDATE ") + quoted(query.table()) + QStringLiteral(" SET ") +
                            sets.join(QStringLiteral(", ")) + whereClause(query.filters(), inValues, arguments);
        changed += execute(sql, arguments);
    });
    return changed;
}

void HistoryConnection::insert(const QString& table, const HistoryValues& values) const {
    QStringList columns, marks;
    QVariantList arguments;
    for (const auto& [column, value] : values) {
        columns << quoted(column);
        marks << QStringLiteral("?");
        arguments << value;
    }
    execute(QStringLiteral("INSERT INTO ") + quoted(table) + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
            arguments);
}

void HistoryConnection::upsert(const QString& table, const QString& keyColumn, const HistoryValues& values) const {
    QVariant key;
    HistoryValues others;
    for (const auto& pair : values) {
        if (pair.first == keyColumn)
            key = pair.second;
        else
            others.append(pair);
    }
    // SQLite counts matched rows even when their values do not change, so 0 means that the key is
    // absent. Updating first leaves columns not named in values as they are, where a REPLACE would
    // reset them. The values need at least one column besides the key, or the SET list would be
    // empty. A NULL key equals nothing and goes straight to the insert.
    if (updateAll(HistoryQuery(table).where(keyColumn, key), others) == 0)
        insert(table, values);
}

int HistoryConnection::execute(const QString& sql, const QVariantList& arguments) const {
    try {
        SQLite::Statement statement = d_->prepare(sql, arguments);
        // The count is meaningful for INSERT, UPDATE and DELETE only; after a CREATE or ALTER it
        // says nothing. A statement that returns rows makes exec throw, so reads use executeStep.
        return statement.exec();
    } catch (const SQLite::Exception& e) {
        throwDatabaseError(e, Access::write);
    }
}

int HistoryConnection::userVersion() const {
    try {
        SQLite::Statement statement(d_->db, "PRAGMA user_version");
        // SQLite keeps this number in the file header, and it is 0 in a database where nobody has
        // set it.
        return statement.executeStep() ? statement.getColumn(0).getInt() : 0;
    } catch (const SQLite::Exception& e) {
        throwDatabaseError(e, Access::read);
    }
}

void HistoryConnection::setUserVersion(int version) const {
    try {
        d_->db.exec("PRAGMA user_version = " + std::to_string(version));
    } catch (const SQLite::Exception& e) {
        throwDatabaseError(e, Access::write);
    }
}

QStringList HistoryConnection::columns(const QString& table) const {
    QStringList names;
    try {
        // table_info cannot bind its argument; the names passed here are our own table names.
        const QString sql = QStringLiteral("PRAGMA table_info(") + quoted(table) + QLatin1Char(')');
        SQLite::Statement statement(d_->db, sql.toStdString());
        // Field 1 of each table_info row is the column name. An unknown table gives no rows and so
        // an empty list, not an error.
        while (statement.executeStep())
            names << QString::fromUtf8(statement.getColumn(1).getText());
    } catch (const SQLite::Exception& e) {
        throwDatabaseError(e, Access::read);
    }
    return names;
}

void HistoryConnection::createTable(const QString& table, const QList<HistoryColumnDefinition>& columns) const {
    QStringList definitions;
    for (const HistoryColumnDefinition& c : columns) {
        QString definition = quoted(c.name) + QLatin1Char(' ') + c.type;
        if (c.primaryKey)
            definition += QStringLiteral(" PRIMARY KEY");
        if (c.notNull)
            definition += QStringLiteral(" NOT NULL");
        definitions << definition;
    }
    // An existing table is left exactly as it is, even if its columns differ from the list;
    // columns it lacks have to come through addColumn.
    execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoted(table) + QStringLiteral(" (") +
            definitions.join(QStringLiteral(", ")) + QLatin1Char(')'));
    for (const HistoryColumnDefinition& c : columns) {
        // The index name is made from table and column, such as captureAction_on_sessionID, so a
        // repeated call finds the index and skips it.
        if (c.indexed)
            execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoted(table + QStringLiteral("_on_") + c.name) +
                    QStringLiteral(" ON ") + quoted(table) + QLatin1Char('(') + quoted(c.name) + QLatin1Char(')'));
    }
}

void HistoryConnection::addColumn(const QString& table, const QString& column, const QString& type, bool notNull,
                                  const QString& defaultSql) const {
    QString sql = QStringLiteral("ALTER TABLE ") + quoted(table) + QStringLiteral(" ADD COLUMN ") + quoted(column) +
                  QLatin1Char(' ') + type;
    // SQLite refuses a NOT NULL column without a non-null default, because existing rows would
    // have no value for it. The default is SQL text, so a string literal must bring its own
    // quotes. Adding a column that already exists fails, so check columns() first.
    if (notNull)
        sql += QStringLiteral(" NOT NULL");
    if (!defaultSql.isEmpty())
        sql += QStringLiteral(" DEFAULT ") + defaultSql;
    execute(sql);
}

// ---- queue ----

QString HistoryDatabase::readOnlyMessage() {
    return QStringLiteral("The history database can't be written to (it is read-only).");
}

namespace {
// A folder or file this user may not write to (permissions, a read-only mount); a missing one is not.
bool refusesWriting(const QByteArray& native) {
    return ::access(native.constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

// The database's own files are kept private; an existing one of ours is made so once it is known to be
// ours to write (after the version check: a newer version's file keeps its mode too).
void makePrivate(const QByteArray& native) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray file = native + suffix;
        struct stat info {};
        // lstat looks at a link itself, not its target, so only regular files owned by this user
        // are changed. Mode 0644 has the bits 044 for group and others and becomes 0600; a file
        // that is already 0600 is not touched.
        if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) != 0)
            ::chmod(file.constData(), 0600);
    }
}

bool isDamage(const SQLite::Exception& e) {
    return (e.getErrorCode() & 0xff) == SQLITE_CORRUPT;
}
} // namespace

// The steps depend on their order: path and permission checks, creation of a missing file, version
// and page checks, and only then changes to mode and journal. Moving a change forward would alter
// files that a later check turns down.
std::shared_ptr<HistoryDatabase> HistoryDatabase::open(const QString& path, const HistoryOpenRules& rules) {
    // A link at the path, dangling or not, is refused: SQLite would follow it and create or use a
    // database somewhere else, with the mode of that place.
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        throw HistoryStoreError(
            QStringLiteral("The history database “%1” is a symbolic link, so it was not opened.").arg(path));
    // WAL needs its companion files beside the database: a folder that can't be written to would
    // otherwise surface as SQLite's "unable to open database file" at the first read.
    const bool exists = QFileInfo::exists(path);
    if (refusesWriting(QFile::encodeName(QFileInfo(path).absolutePath())) || (exists && refusesWriting(native)))
        throw HistoryStoreError(readOnlyMessage());
    // A new database file is created private before SQLite sees it (its WAL and shm files take the
    // mode of the database).
    if (!exists) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // EEXIST means that another process created the file since the check above; that file is
        // opened like any existing one.
        if (fd < 0 && errno != EEXIST)
            throw HistoryStoreError(QStringLiteral("The history database “%1” can't be created: %2")
                                        .arg(path, QString::fromLocal8Bit(strerror(errno))));
        // Only the empty file with its mode is wanted here. SQLite treats a file of zero length as
        // a new database and opens it by path.
        if (fd >= 0)
            ::close(fd);
    }
    std::shared_ptr<HistoryDatabase> database(new HistoryDatabase);
    database->path_ = path;
    try {
        database->d_ = std::make_unique<HistoryConnectionPrivate>(path);
        // Set before the first statement, so the checks below also wait up to ten seconds for a
        // lock.
        database->d_->db.setBusyTimeout(kBusyTimeoutMs);
        // Only reads until the file is known to be one this version may write: a file that is not a
        // database, one of a newer version and a damaged one all fail here with every byte and the mode
        // as they were.
        int userVersion = 0;
        {
            // The inner block ends the statement and with it the read lock it holds, which would
            // otherwise stand in the way of the journal change further down.
            SQLite::Statement version(database->d_->db, "PRAGMA user_version");
            if (version.executeStep())
                userVersion = version.getColumn(0).getInt();
        }
        if (rules.newestVersion && userVersion > *rules.newestVersion)
            throw HistoryStoreError(rules.newerVersionMessage);
        if (rules.checkPages) {
            std::string verdict;
            {
                // The argument 1 stops the check at the first problem, and a sound file returns
                // the single row "ok". If no row comes back the verdict stays empty and counts as
                // damage. The check reads the whole file, so it takes longer as the history grows.
                SQLite::Statement check(database->d_->db, "PRAGMA quick_check(1)");
                if (check.executeStep())
                    verdict = check.getColumn(0).getString();
            }
            if (verdict != "ok")
                throw HistoryDamagedError(QStringLiteral("The history database “%1” is damaged.").arg(path));
        }
        makePrivate(native);
        // A capture's row carries kilobytes of recognised text: with the default 4 KB pages such a row
        // spills into an overflow page of its own and every capture takes about twice its size. 16 KB
        // pages keep it in place. Only a new file takes it; an existing one keeps its pages.
        database->d_->db.exec("PRAGMA page_size = 16384");
        // Must follow the page size, which SQLite cannot change once a database is in WAL mode.
        SQLite::Statement wal(database->d_->db, "PRAGMA journal_mode=WAL");
        wal.executeStep();
    } catch (const SQLite::Exception& e) {
        // Tested before the general mapping, which would report this code as damage. During
        // opening it means a foreign file, so the error type differs from that of a damaged
        // history.
        if (e.getErrorCode() == SQLITE_NOTADB)
            throw HistoryStoreError(
                QStringLiteral("“%1” is not a history database, so it was not opened and was left unchanged.")
                    .arg(path));
        if (isDamage(e))
            throw HistoryDamagedError(QStringLiteral("The history database “%1” is damaged.").arg(path));
        const int code = e.getErrorCode() & 0xff;
        // These causes already have wording a user can act on; what remains is reported with the
        // path.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY || code == SQLITE_PERM)
            throwDatabaseError(e, Access::write);
        throw HistoryStoreError(QStringLiteral("The history database “%1” can't be opened: %2")
                                    .arg(path, QString::fromUtf8(e.getErrorStr() ? e.getErrorStr() : e.what())));
    }
    // Built last because it keeps a bare pointer to the private object, which must exist by then.
    database->connection_ = std::make_unique<HistoryConnection>(database->d_.get());
    return database;
}

// Defined here because destroying the private object needs its full type, which only this file
// has.
HistoryDatabase::~HistoryDatabase() = default;

void HistoryDatabase::begin(bool write) {
    // A write takes the write lock up front, so it waits (busy timeout) instead of failing later when
    // it would upgrade a read snapshot another connection has moved past.
    try {
        // SQLite does not nest BEGIN, so each call needs its commit or rollback before the next. A
        // deferred transaction takes no lock until its first statement touches the database.
        d_->db.exec(write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    } catch (const SQLite::Exception& e) {
        throwDatabaseError(e, write ? Access::write : Access::read);
    }
}

void HistoryDatabase::commit() {
    try {
        // A COMMIT that fails because the database is busy leaves the transaction open, so the
        // caller still has to roll back or try again.
        d_->db.exec("COMMIT");
    } catch (const SQLite::Exception& e) {
        throwDatabaseError(e, Access::write);
    }
}

// Swallows every failure so that it can run while another error is being handled without replacing
// that error.
void HistoryDatabase::rollback() noexcept {
    try {
        d_->db.exec("ROLLBACK");
    } catch (...) {
        // Nothing was left open (SQLite may already have rolled back on the failing statement).
    }
}
