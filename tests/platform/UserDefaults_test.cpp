/*
 * Tests the settings store kept in a JSON file: value types, conversions, absent keys, change
 * signals, damaged or unreadable files and background writing. Many tests change one store and
 * then open another on the same path, so that the value must come from the disk and not from the
 * first store's memory. Tests of bad files put the file in place before they create the store. The
 * background test steers the timing by occupying the "SettingsWriter" thread pool.
 */
#include "TempHome.h"
#include "ThreadSignal.h"
#include "platform/BackgroundThread.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The Glintframe directory does not exist in a new temporary directory. Tests that place a file
// themselves create it first; the others leave that to the store.
QString storePath(const QTemporaryDir& dir) { return dir.path() + "/Glintframe/defaults.json"; }
} // namespace

TEST(UserDefaults, ValuesKeepTheirTypesAcrossARoundTrip) {
    QTemporaryDir dir;
    {
        // The inner scope ends this store before the file is read again.
        UserDefaults store(storePath(dir));
        store.setValue("flag", false);
        store.setValue("count", 3);
        // This is 2^53 + 1, or 9007199254740993, the first positive integer a double cannot hold.
        // Passing through a double on the way to the file would turn it into 9007199254740992.
        store.setValue("big", qint64(1) << 53 | 1);
        // A whole number on purpose: it must come back as a double and not as an integer.
        store.setValue("ratio", 2.0);
        store.setValue("name", QStringLiteral("ü text"));
        store.setValue("list", QVariantList{1, "a", true});
        store.setValue("dict", QVariantMap{{"k", 4.5}});
        // The length is given because the data begins with a zero byte, which would otherwise end
        // it. The byte 0xff is not valid UTF-8, so the data cannot be kept as plain text.
        store.setValue("bytes", QByteArray("\x00\xff", 2));
    }
    UserDefaults reread(storePath(dir));
    EXPECT_EQ(reread.object("flag").typeId(), QMetaType::Bool);
    EXPECT_FALSE(reread.object("flag").toBool());
    // An int goes in and a 64-bit integer comes out; code that checks the type after a reread has
    // to expect LongLong.
    EXPECT_EQ(reread.object("count").typeId(), QMetaType::LongLong);
    EXPECT_EQ(reread.integerValue("count"), 3);
    EXPECT_EQ(reread.integerValue("big"), (qint64(1) << 53 | 1));
    EXPECT_EQ(reread.object("ratio").typeId(), QMetaType::Double);
    EXPECT_EQ(reread.doubleValue("ratio"), 2.0);
    EXPECT_EQ(reread.stringValue("name"), QStringLiteral("ü text"));
    EXPECT_EQ(reread.arrayValue("list").size(), 3);
    EXPECT_EQ(reread.dictionaryValue("dict").value("k").toDouble(), 4.5);
    EXPECT_EQ(reread.dataValue("bytes"), QByteArray("\x00\xff", 2));
}

TEST(UserDefaults, AbsentIsNotFalse) {
    QTemporaryDir dir;
    UserDefaults store(storePath(dir));
    EXPECT_FALSE(store.contains("flag"));
    // An invalid QVariant marks an absent key, whereas a stored false is a valid value.
    EXPECT_FALSE(store.object("flag").isValid());
    store.setValue("flag", false);
    EXPECT_TRUE(store.contains("flag"));
    store.remove("flag");
    EXPECT_FALSE(store.contains("flag"));
    // A second store on the same path shows that the removal reached the file too.
    EXPECT_FALSE(UserDefaults(storePath(dir)).contains("flag"));
}

TEST(UserDefaults, BooleanReadingOfStoredValues) {
    QTemporaryDir dir;
    UserDefaults store(storePath(dir));
    // Numbers other than zero are true, even 0.5. Text is judged by its content, so "0" and "no"
    // are false although they are not empty, and a list is false even with a 1 in it.
    const struct {
        QVariant stored;
        bool expected;
    } rows[] = {{true, true},  {false, false},           {1, true},          {0, false},
                {0.5, true},   {QStringLiteral("YES"), true}, {QStringLiteral("true"), true},
                {QStringLiteral("no"), false}, {QStringLiteral("1"), true}, {QStringLiteral("0"), false},
                {QVariantList{1}, false}};
    for (const auto& row : rows) {
        store.setValue("k", row.stored);
        EXPECT_EQ(store.boolValue("k"), row.expected) << row.stored.toString().toStdString();
    }
}

TEST(UserDefaults, ACorruptFileIsKeptAsideAndReported) {
    // Gives the trace log a temporary state directory, where the report about the file is looked
    // for below.
    TempHome home;
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Glintframe");
    QFile f(storePath(dir));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();

    UserDefaults store(storePath(dir));
    EXPECT_TRUE(store.keys().isEmpty());
    // The name is matched by pattern because a varying part follows "corrupt-".
    const QStringList aside = QDir(dir.path() + "/Glintframe").entryList({"defaults.json.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.path() + "/Glintframe/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ not json"));

    QFile trace(home.stateDir() + "/gf-trace.log");
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().contains("unreadable settings file"));

    // The store must stay usable after setting the bad file aside, and write a new file at the
    // original path.
    store.setValue("after", 1);
    EXPECT_EQ(UserDefaults(storePath(dir)).integerValue("after"), 1);
}

TEST(UserDefaults, FileIsPrivateAndChangesAreAnnounced) {
    QTemporaryDir dir;
    UserDefaults store(storePath(dir));
    QSignalSpy spy(&store, &UserDefaults::valueChanged);
    store.setValue("a", 1);
    store.remove("a");
    store.remove("a"); // nothing to remove: no signal
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "a");
    EXPECT_EQ(QFile(storePath(dir)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST(UserDefaults, AnUnreadableFileIsNeverWrittenOver) {
    TempHome home;
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Glintframe");
    QFile f(storePath(dir));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content is valid and integers are held as text, so the missing permissions are the sole
    // reason this file cannot be loaded. It therefore goes aside as "unreadable" and not as
    // "corrupt".
    f.write(R"({"kept": {"type": "int", "value": "7"}})");
    f.close();
    QFile::setPermissions(storePath(dir), QFileDevice::Permissions());

    UserDefaults store(storePath(dir));
    store.setValue("after", 1);
    const QStringList aside = QDir(dir.path() + "/Glintframe").entryList({"defaults.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString kept = dir.path() + "/Glintframe/" + aside.first();
    // The file moved aside still has no permission bits, so they are given back before its content
    // can be checked.
    QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(UserDefaults(kept).integerValue("kept"), 7);
    EXPECT_EQ(UserDefaults(storePath(dir)).integerValue("after"), 1);
}

TEST(UserDefaults, NothingThatCannotBeOpenedIsReplaced) {
    // A socket at the path cannot be opened for reading, by root either.
    TempHome home;
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Glintframe");
    // Binding creates a socket file at the path, and closing the descriptor does not remove it, so
    // the store finds it there.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(storePath(dir));
    // sun_path is a short fixed array. Strictly less leaves room for the ending zero, which the
    // zeroed address supplies.
    ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    UserDefaults store(storePath(dir));
    EXPECT_TRUE(store.keys().isEmpty());
    store.setValue("after", 1);
    // QDir::System is needed because sockets are not listed under QDir::Files.
    EXPECT_EQ(QDir(dir.path() + "/Glintframe").entryList({"defaults.json.unreadable-*"}, QDir::System).size(), 1);
    EXPECT_EQ(UserDefaults(storePath(dir)).integerValue("after"), 1);
}

TEST(UserDefaults, NumbersOutOfRangeReadAsAbsent) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Glintframe");
    QFile f(storePath(dir));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The doubles 1e308 and -1e19 are valid but lie outside qint64, which ends near 9.22e18 on
    // both sides. The 20-digit integer is too large for it as well.
    f.write(R"({
        "huge double": {"type": "double", "value": 1e308},
        "below": {"type": "double", "value": -1e19},
        "huge int": {"type": "int", "value": "99999999999999999999"},
        "huge text": {"type": "string", "value": "1e308"},
        "nan text": {"type": "string", "value": "nan"},
        "inf text": {"type": "string", "value": "-inf"},
        "exact text": {"type": "string", "value": "9007199254740993"},
        "fine": {"type": "double", "value": 2.9}
    })");
    f.close();
    UserDefaults store(storePath(dir));
    struct Row {
        const char* key;
        qint64 integer;
        double number;
        bool flag;
    };
    // A value too large for qint64 reads as integer 0 but keeps its double value and counts as
    // true, while "nan" and "-inf" read as 0 and false throughout. The exact text must be parsed
    // directly as an integer, since its double reading is one lower. 2.9 is cut to 2, not rounded.
    const Row rows[] = {
        {"huge double", 0, 1e308, true},
        {"below", 0, -1e19, true},
        {"huge int", 0, 0, false},
        {"huge text", 0, 1e308, true},
        {"nan text", 0, 0, false},
        {"inf text", 0, 0, false},
        {"exact text", 9007199254740993, 9007199254740992.0, true},
        {"fine", 2, 2.9, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(store.integerValue(row.key), row.integer);
        EXPECT_EQ(store.doubleValue(row.key), row.number);
        EXPECT_EQ(store.boolValue(row.key), row.flag);
    }
    // An integer that does not fit is not merely read as 0: its key counts as absent.
    EXPECT_FALSE(store.contains("huge int"));
}

// With background writes on, a change never waits for the disk: while the writer thread is held busy the
// change is read back at once and the file does not have it yet; once the writer is free the file
// follows, and synchronize() or the store's end writes whatever is still waiting. (Written at once, as
// without background writes, the file would have the value before the writer was let go.)
TEST(UserDefaults, BackgroundWritesLeaveTheCallerFreeAndReachTheFile) {
    QTemporaryDir dir;
    // Looks at the file itself, since a store would answer from memory. The key is searched with
    // its quotes, and a file that does not exist yet counts as not having it.
    const auto fileHas = [&](const char* key) {
        QFile file(storePath(dir));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(QByteArray(QByteArray("\"") + key + "\""));
    };
    // The signals outlive the store, whose end waits for the writer thread.
    ThreadSignal started, letGo, startedAgain, letGoAgain;
    {
        UserDefaults store(storePath(dir));
        store.setWritesInBackground(true);
        // Keeps the writer thread busy until `release` is raised.
        const auto holdWriter = [](ThreadSignal& busy, ThreadSignal& release) {
            // The pool has one thread, so work queued later waits behind this job. The 60-second
            // limit lets the thread go even if the test stops before raising the signal.
            BackgroundThread::namedPool("SettingsWriter", 1).start([&busy, &release] {
                busy.raise();
                release.waitFor(std::chrono::seconds(60));
            });
            // Returns once the job is running; before that the thread might still be free to
            // write.
            return busy.waitFor(std::chrono::seconds(30));
        };
        ASSERT_TRUE(holdWriter(started, letGo));
        store.setValue("tool", QStringLiteral("arrow"));
        EXPECT_EQ(store.stringValue("tool"), QStringLiteral("arrow"));
        EXPECT_FALSE(fileHas("tool")) << "the change waited for the disk";
        letGo.raise();
        // Waits for the queued write to finish, as raising the signal only lets it begin.
        ASSERT_TRUE(BackgroundThread::namedPool("SettingsWriter", 1).waitForDone(30000));
        EXPECT_TRUE(fileHas("tool"));

        // Held again: synchronize() writes at once, and the store's end writes what is left.
        ASSERT_TRUE(holdWriter(startedAgain, letGoAgain));
        store.setValue("colour", QStringLiteral("red"));
        // The writer thread is still held, so this write has to happen without it.
        EXPECT_TRUE(store.synchronize());
        EXPECT_TRUE(fileHas("colour"));
        store.setValue("width", 3);
        // Released before the scope closes because the store's end waits for the writer thread.
        // The width was set while that thread was held, after the last synchronize().
        letGoAgain.raise();
    }
    EXPECT_TRUE(fileHas("width"));
    UserDefaults reread(storePath(dir));
    EXPECT_EQ(reread.stringValue("tool"), QStringLiteral("arrow"));
    EXPECT_EQ(reread.stringValue("colour"), QStringLiteral("red"));
    EXPECT_EQ(reread.integerValue("width"), 3);
}
