/*
 * Checks how chats are grouped by day and searched in the sidebar, how pasted data is sorted into
 * kinds of attachment, and how images from the capture history join a conversation. The sidebar
 * tests hand sessions to a view and compare its model's rows as plain strings. The picker tests
 * fill a history database through the fixture's store(), open the picker on it and wait for the
 * list before looking at it. Dates are counted from a FakeClock, and the day group tests also fix
 * the time zone, because a group's edge is a local midnight.
 */
#include "AIChatTestFixture.h"

#include "FakeClock.h"
#include "ai/chat/AIChatAttachmentIntake.h"
#include "ai/chat/AIChatHistoryPickerView.h"
#include "ai/chat/AIChatSidebarView.h"
#include "core/AppPreferences.h"
#include "ui/ProgressSpinner.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <sys/stat.h>
#include <time.h>

namespace {
// The local time zone of the sidebar's day groups, fixed for the test.
class FixedTimeZone {
public:
    // TZ belongs to the whole process, so the old value is kept and put back when the object goes
    // out of scope. Declare it before the objects that work with local time, so that it is also
    // destroyed after them.
    explicit FixedTimeZone(const char* zone) : saved_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        // The C library reads TZ again here; without this call, conversions could go on using the
        // previous zone.
        tzset();
    }
    ~FixedTimeZone() {
        // qgetenv gives an empty array for a variable that was not set. Writing that back would
        // leave TZ set but empty, which is not the same as having no TZ.
        if (saved_.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved_);
        tzset();
    }

private:
    QByteArray saved_;
};

AIChatSession chat(const QString& id, const QString& title, const QString& preview, const QDateTime& updated) {
    AIChatSession session;
    session.id = id;
    session.title = title;
    session.preview = preview;
    session.createdAt = updated;
    session.updatedAt = updated;
    return session;
}

// Flattens the model to one string per row, with "# " before a header, so that a single comparison
// covers grouping, order and text. A message such as "No chats yet" is not a header and comes out
// bare.
QStringList rowsOf(const AIChatSidebarModel& model) {
    QStringList rows;
    for (const AIChatSidebarModel::Item& item : model.items())
        rows.append((item.kind == AIChatSidebarModel::Kind::header ? QStringLiteral("# ") : QString()) + item.text);
    return rows;
}
} // namespace

TEST(AIChatSidebar, DayGroupsAndSearch) {
    FixedTimeZone zone("Europe/Berlin");
    // Wednesday 14 January 2026, 10:00 in Berlin.
    FakeClock clock(QDateTime(QDate(2026, 1, 14), QTime(9, 0), Qt::UTC));
    const QDateTime now = clock.now();
    // The groups count back in days from today, not in calendar weeks. From 14 January, This Week
    // reaches back to 7 January and Last Week to 31 December, so the chat of 4 January is in Last
    // Week and the one of 30 December in Earlier. With weeks starting on Monday, last week would
    // begin on 5 January and leave out the chat of the 4th.
    const QList<AIChatSession> sessions{
        chat(QStringLiteral("a"), QStringLiteral("This morning"), QStringLiteral("about Rust"), now.addSecs(-3600)),
        chat(QStringLiteral("b"), QStringLiteral("Yesterday evening"), QString(),
             QDateTime(QDate(2026, 1, 13), QTime(20, 30), Qt::UTC)),
        chat(QStringLiteral("c"), QStringLiteral("Ten days ago"), QStringLiteral("A RUSTY bike"), now.addDays(-10)),
        chat(QStringLiteral("d"), QStringLiteral("Fifteen days ago"), QString(), now.addDays(-15)),
    };
    AIChatSidebarView sidebar;
    sidebar.setSessions(sessions, QStringLiteral("b"));
    EXPECT_EQ(rowsOf(*sidebar.model()), (QStringList{QStringLiteral("# Today"), QStringLiteral("This morning"),
                                                     QStringLiteral("# This Week"), QStringLiteral("Yesterday evening"),
                                                     QStringLiteral("# Last Week"), QStringLiteral("Ten days ago"),
                                                     QStringLiteral("# Earlier"), QStringLiteral("Fifteen days ago")}));
    EXPECT_TRUE(sidebar.clearHistoryButton()->isEnabled());
    // Headers take up rows too: 0 is "# Today", 1 its chat, 2 "# This Week" and 3 chat b, the one
    // passed as selected.
    const QModelIndex selected = sidebar.model()->index(3);
    EXPECT_TRUE(selected.data(AIChatSidebarModel::SelectedRole).toBool());
    EXPECT_EQ(selected.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Yesterday evening"));

    // Neither title contains the word, so both hits come from the previews: case is ignored and
    // "RUSTY" matches in part. Groups left without a chat lose their header as well.
    sidebar.searchField()->setText(QStringLiteral("RUST"));
    EXPECT_EQ(rowsOf(*sidebar.model()), (QStringList{QStringLiteral("# Today"), QStringLiteral("This morning"),
                                                     QStringLiteral("# Last Week"), QStringLiteral("Ten days ago")}));
    sidebar.searchField()->setText(QStringLiteral("zebra"));
    EXPECT_EQ(rowsOf(*sidebar.model()), QStringList{QStringLiteral("No matching chats")});
    // A search of blanks filters nothing, so all 4 headers and 4 chats are back.
    sidebar.searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(sidebar.model()->rowCount(), 8);
    // The blanks are still in the search field, yet the message is the one for an empty history,
    // not the one for a search without hits.
    sidebar.setSessions({}, std::nullopt);
    EXPECT_EQ(rowsOf(*sidebar.model()), QStringList{QStringLiteral("No chats yet")});
    EXPECT_FALSE(sidebar.clearHistoryButton()->isEnabled());
}

// The day groups at their edges, in a zone whose clocks went forward the day before: the first and
// last moment of each group, and a chat dated after today.
TEST(AIChatSidebar, DayGroupEdges) {
    FixedTimeZone zone("Europe/Berlin");
    // Monday 30 March 2026, 10:00 in Berlin (summer time since Sunday 02:00).
    FakeClock clock(QDateTime(QDate(2026, 3, 30), QTime(8, 0), Qt::UTC));
    const QDateTime startOfToday(QDate(2026, 3, 29), QTime(22, 0), Qt::UTC);  // 30 March 00:00 CEST
    // Only 167 hours lie between this moment and the start of today, because the clocks skipped
    // one. Taking 7 times 24 hours off today's midnight would give 22 March 23:00 local time and
    // pull "a moment before this week" into This Week, so the edges must be found by calendar
    // date.
    const QDateTime weekStart(QDate(2026, 3, 22), QTime(23, 0), Qt::UTC);     // 23 March 00:00 CET
    const QDateTime twoWeeksStart(QDate(2026, 3, 15), QTime(23, 0), Qt::UTC); // 16 March 00:00 CET
    // Each group includes its first moment and ends one millisecond before the next begins. Today
    // ends at midnight, so a chat dated tomorrow is not in it and is listed under This Week.
    const struct {
        const char* what;
        QDateTime updated;
        const char* group;
    } cases[] = {
        {"first moment of today", startOfToday, "Today"},
        {"last moment of today", startOfToday.addMSecs(24 * 3600 * 1000 - 1), "Today"},
        {"last moment of yesterday", startOfToday.addMSecs(-1), "This Week"},
        {"tomorrow", startOfToday.addDays(1), "This Week"},
        {"first moment of this week", weekStart, "This Week"},
        {"a moment before this week", weekStart.addMSecs(-1), "Last Week"},
        {"first moment of last week", twoWeeksStart, "Last Week"},
        {"a moment before last week", twoWeeksStart.addMSecs(-1), "Earlier"},
    };
    for (const auto& c : cases) {
        // A new view for each case keeps the result to one header and one chat; the text in what
        // tells which case failed.
        AIChatSidebarView sidebar;
        sidebar.setSessions({chat(QStringLiteral("x"), QStringLiteral("Chat"), QString(), c.updated)}, std::nullopt);
        EXPECT_EQ(rowsOf(*sidebar.model()),
                  (QStringList{QStringLiteral("# ") + QString::fromLatin1(c.group), QStringLiteral("Chat")}))
            << c.what;
    }
}

TEST(AIChatSidebar, ClickSelectsAndTheDeleteButtonDeletes) {
    FakeClock clock;
    AIChatSidebarView sidebar;
    sidebar.resize(260, 400);
    sidebar.show();
    sidebar.setSessions({chat(QStringLiteral("x"), QStringLiteral("Only"), QString(), clock.now())}, std::nullopt);
    QStringList selected, deleted;
    sidebar.onSelectSession = [&](const QString& id) { selected.append(id); };
    sidebar.onDeleteSession = [&](const QString& id) { deleted.append(id); };
    // The view has to be laid out before visualRect can give the place where the row is really
    // drawn.
    QCoreApplication::processEvents();
    // Row 0 is the "Today" header, so the only chat is row 1.
    const QRect row = sidebar.list()->visualRect(sidebar.model()->index(1));
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, row.center() - QPoint(40, 0));
    // The delete button is hit by position, 18 pixels in from the row's right edge. This click
    // must not select the chat as well: selected still holds a single "x" from the first click.
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 18, row.center().y()));
    EXPECT_EQ(selected, QStringList{QStringLiteral("x")});
    EXPECT_EQ(deleted, QStringList{QStringLiteral("x")});
}

TEST_F(AIChatFixture, IntakeDeduplicatesAndHistoryPicksReplaceOnlyHistoryPicks) {
    auto chat = makeConversation();
    const QByteArray pasted = png(Qt::red), file = png(Qt::green), a = png(Qt::blue), b = png(Qt::yellow);
    // Duplicates are recognised by their bytes, both within one call and against what is already
    // pending, so three images and then one more leave two.
    chat->addAttachments({pasted, file, pasted});
    chat->addAttachments({file});
    ASSERT_EQ(chat->pendingAttachments().size(), 2);
    // The capture P has the same bytes as the pasted image and adds nothing: 2 pending plus A and
    // B make 4. The image still counts as pasted, which is why it stays when P is no longer picked
    // below.
    chat->applyHistoryAttachments({{a, QStringLiteral("A")}, {b, QStringLiteral("B")}, {pasted, QStringLiteral("P")}});
    ASSERT_EQ(chat->pendingAttachments().size(), 4);
    // Re-picking only B keeps the files and pastes and drops A.
    chat->applyHistoryAttachments({{b, QStringLiteral("B")}});
    QList<QByteArray> kept;
    for (const AIChatPendingAttachment& attachment : chat->pendingAttachments())
        kept.append(attachment.data);
    EXPECT_EQ(kept, (QList<QByteArray>{pasted, file, b}));
    chat->removeAttachment(7); // out of range: ignored
    chat->removeAttachment(0);
    EXPECT_EQ(chat->pendingAttachments().size(), 2);
}

TEST(AIChatIntake, PasteSources) {
    QTemporaryDir dir;
    // Returns the full path. The file is closed when the lambda ends, so its content is complete
    // before anything reads it.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    const QByteArray image = AIChatFixture::png(Qt::red);
    const QString pngFile = write(QStringLiteral("shot.png"), image);
    const QString textFile = write(QStringLiteral("notes.txt"), "hello");
    // Opening a FIFO for reading normally blocks until someone writes to it. Despite its .png name
    // it has to be turned down without such an open, or the test would hang.
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // 60 MB that starts like a PNG.
    QByteArray huge = image;
    huge.resize(60 * 1024 * 1024);
    const QString hugeFile = write(QStringLiteral("huge.png"), huge);

    using Kind = AIChatAttachmentIntake::Intake::Kind;
    // One clipboard content and what classify() should make of it. make returns a new object that
    // the caller owns, and files is the expected number of image files to attach.
    struct Row {
        const char* name;
        std::function<QMimeData*()> make;
        Kind kind;
        int files;
    };
    auto urls = [](const QStringList& paths) {
        auto* mime = new QMimeData;
        QList<QUrl> list;
        for (const QString& path : paths)
            list.append(QUrl::fromLocalFile(path));
        mime->setUrls(list);
        return mime;
    };
    // Several rows offer more than one format, to fix which one wins: the chat's own image type
    // keeps its text as a caption, and image data beats plain text. A URL counts as an image file
    // only if it leads to a usable image; the text file, the FIFO and the endless /dev/zero fall
    // back to text.
    const QList<Row> rows{
        {"own type with text",
         [&] {
             auto* mime = new QMimeData;
             mime->setData(QStringLiteral("com.glintframe.ai-chat-message-image-png"), image);
             mime->setText(QStringLiteral("caption"));
             return mime;
         },
         Kind::messageImage, 0},
        {"image data",
         [&] {
             auto* mime = new QMimeData;
             mime->setImageData(QImage::fromData(image));
             mime->setText(QStringLiteral("ignored"));
             return mime;
         },
         Kind::imageData, 0},
        {"image file", [&] { return urls({pngFile}); }, Kind::imageFiles, 1},
        {"text file URL", [&] { return urls({textFile}); }, Kind::text, 0},
        {"FIFO", [&] { return urls({fifo}); }, Kind::text, 0},
        {"zero device", [&] { return urls({QStringLiteral("/dev/zero")}); }, Kind::text, 0},
        // Too large to attach, and not pasted as its address either: the user is told instead.
        {"60 MB file", [&] { return urls({hugeFile}); }, Kind::tooLarge, 0},
        {"plain text",
         [&] {
             auto* mime = new QMimeData;
             mime->setText(QStringLiteral("just words"));
             return mime;
         },
         Kind::text, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QMimeData> mime(row.make());
        const auto intake = AIChatAttachmentIntake::classify(mime.get());
        EXPECT_EQ(intake.kind, row.kind);
        EXPECT_EQ(intake.files.size(), row.files);
        EXPECT_EQ(intake.tooLargeFiles.size(), row.kind == Kind::tooLarge ? 1 : 0);
        if (row.kind == Kind::messageImage) {
            EXPECT_EQ(intake.messageImagePNG, image);
            EXPECT_EQ(intake.text, QStringLiteral("caption"));
        }
    }
    // Loading does its own checking and does not rely on classify() having run: of the four paths
    // only shot.png gives an image, and the others are left out without failing the whole call.
    EXPECT_EQ(AIChatAttachmentIntake::loadImageFilesAsPNG({pngFile, fifo, hugeFile, textFile}).size(), 1);
}

class AIChatPickerTest : public AIChatFixture {
public:
    // Stores a capture whose image path lies in the history's own image folder. With keepFile
    // false the record is inserted but no file is written, as if the image had been deleted since.
    CaptureSession addCapture(HistoryStore& history, const QString& id, const QDateTime& created, QColor color,
                              bool keepFile = true) {
        CaptureSession session;
        session.id = id;
        session.title = QStringLiteral("Capture ") + id;
        session.mode = QStringLiteral("region");
        session.imagePath = QDir(history.imagesDirectoryPath()).filePath(id + QStringLiteral(".png"));
        session.createdAt = created;
        session.updatedAt = created;
        QDir().mkpath(history.imagesDirectoryPath());
        if (keepFile) {
            QFile file(session.imagePath);
            file.open(QIODevice::WriteOnly);
            file.write(png(color));
        }
        history.insertSession(session);
        return session;
    }

    // An ASSERT leaves only this helper, not the test that called it, so after a timeout the test
    // goes on with its own checks. The wait runs the event loop, which lets the result arrive.
    static void waitLoaded(AIChatHistoryPickerView& picker) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isLoading(); }, 30000));
    }
};

TEST_F(AIChatPickerTest, ListsCapturesWithTheirFilesAndRestoresTheSelection) {
    FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    HistoryStore history = store();
    const QDateTime now = clock.now();
    addCapture(history, QStringLiteral("old"), now.addDays(-40), Qt::gray); // past the 30-day default
    addCapture(history, QStringLiteral("A"), now.addDays(-3), Qt::red);
    addCapture(history, QStringLiteral("B"), now.addDays(-2), Qt::green);
    addCapture(history, QStringLiteral("gone"), now.addDays(-1), Qt::black, false);
    addCapture(history, QStringLiteral("C"), now.addSecs(-60), Qt::blue);

    // A is preselected by its id. B is preselected because its file has the same bytes as the
    // green PNG passed as the last argument.
    AIChatHistoryPickerView picker(history, {QStringLiteral("A")}, {png(Qt::green)});
    picker.show();
    // A spinner turns while the list is read, and goes when it arrives.
    EXPECT_TRUE(picker.loadingIndicator()->isAnimating());
    EXPECT_TRUE(picker.loadingIndicator()->isVisible());
    waitLoaded(picker);
    EXPECT_FALSE(picker.loadingIndicator()->isVisible());
    QStringList listed;
    for (const CaptureSession& session : picker.model()->sessions())
        listed.append(session.id);
    // Newest first. "old" is left out for its age and "gone" because its image file does not
    // exist.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(picker.model()->selectedIDs(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(picker.attachButton()->text(), QStringLiteral("Attach (2)"));
    // C is not selected yet, so the button still offers to select everything; it changes once all
    // three are.
    EXPECT_EQ(picker.toggleAllButton()->text(), QStringLiteral("Select All"));

    // Selected in the order C, A, B: handed back in that order.
    picker.model()->selectAll(false);
    for (const char* id : {"C", "A", "B"})
        picker.toggle(QString::fromLatin1(id));
    EXPECT_EQ(picker.toggleAllButton()->text(), QStringLiteral("Deselect All"));
    QStringList handed;
    picker.onAttach = [&](const QList<AIChatHistoryAttachment>& picked) {
        for (const AIChatHistoryAttachment& attachment : picked)
            handed.append(attachment.sessionID);
    };
    QTest::mouseClick(picker.attachButton(), Qt::LeftButton);
    // The images are handed over in one call that may come after the click. The callback adds all
    // ids at once, so a list that is not empty is complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handed.isEmpty(); }, 30000));
    EXPECT_EQ(handed, (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(AIChatPickerTest, NineCapturesFillRowsOfFourFourAndOne) {
    FakeClock clock;
    HistoryStore history = store();
    // Hues from 0 to 320 in steps of 40 give each capture a different image, and each is a minute
    // older than the one before.
    for (int i = 0; i < 9; ++i)
        addCapture(history, QString::number(i), clock.now().addSecs(-i * 60), QColor::fromHsv(i * 40, 200, 200));
    AIChatHistoryPickerView picker(history, {}, {});
    picker.show();
    waitLoaded(picker);
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.rowSizes(), (QList<int>{4, 4, 1}));
}
