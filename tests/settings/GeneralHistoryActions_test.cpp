#include "FakeClock.h"
#include "ScopedDefaults.h"
#include "ScopedServices.h"
#include "TempHome.h"
#include "ThreadSignal.h"
#include "core/AppPreferences.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryNotifications.h"
#include "history/HistoryRecordMapping.h"
#include "platform/NotificationCenter.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsConfirmation.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {
struct PaneFixture {
    TempHome home;
    ScopedDefaults defaults;
    FakeClock clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    QTemporaryDir dir;
    ScopedServices services{dir.filePath(QStringLiteral("history.sqlite"))};
    const HistoryStore* store = services.openHistory();
    PaneFixture() {
        SettingsConfirmation::setAnswerForTesting([](const QString&, const QString&) { return true; });
    }
    ~PaneFixture() { SettingsConfirmation::setAnswerForTesting({}); }

    // A copied capture with its cached image in the history's images folder (not yet stored).
    CaptureSession capture(const QDateTime& createdAt) const {
        CaptureSession s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        s.title = QStringLiteral("Copied Screenshot");
        s.mode = QStringLiteral("copy");
        s.imagePath = store->imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
        s.width = 800;
        s.height = 600;
        s.createdAt = s.updatedAt = createdAt;
        QFile image(s.imagePath);
        image.open(QIODevice::WriteOnly);
        image.write("png");
        return s;
    }
};
} // namespace

// Clear History runs beside the UI: a capture whose recording was waiting for the database when the
// user confirmed is stored after the clear started and stays, with its image; what was there before
// goes; the button comes back once the clear is done.
TEST(GeneralHistoryActions, ClearHistoryKeepsACaptureRecordedWhileItRuns) {
    PaneFixture f;
    ASSERT_NE(f.store, nullptr);
    const CaptureSession old = f.capture(f.clock.now().addSecs(-3600));
    f.store->insertSession(old);
    GeneralSettingsView pane;

    // A recording on a worker holds the database's write turn until the user has confirmed, then
    // stores a capture taken a second after the confirmation.
    const CaptureSession recorded = f.capture(f.clock.now().addSecs(1));
    ThreadSignal holding, confirmed;
    std::thread recording([&] {
        f.store->database().write([&](const HistoryConnection& db) {
            holding.raise();
            confirmed.waitFor(std::chrono::seconds(30));
            db.insert(QStringLiteral("captureSession"), HistoryRecordMapping::values(recorded));
        });
    });
    if (!holding.waitFor(std::chrono::seconds(30))) {
        confirmed.raise();
        recording.join();
        FAIL() << "the recording never took the write turn";
    }

    QTest::mouseClick(pane.clearHistoryButton(), Qt::LeftButton);
    confirmed.raise();
    EXPECT_FALSE(pane.clearHistoryButton()->isEnabled()) << "the button came back before the clear ended";
    recording.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.clearHistoryButton()->isEnabled(); }, 30000));

    EXPECT_FALSE(f.store->fetchSession(old.id));
    EXPECT_FALSE(QFileInfo::exists(old.imagePath));
    EXPECT_TRUE(f.store->fetchSession(recorded.id)) << "the capture recorded meanwhile was cleared";
    EXPECT_TRUE(QFileInfo::exists(recorded.imagePath));
}

// A shorter retention chosen with the keyboard removes the older images on the history's worker; the
// history is announced as changed once they are gone, and newer images stay.
TEST(GeneralHistoryActions, ShorterRetentionAnnouncesTheChangeOnceOldImagesAreGone) {
    PaneFixture f;
    ASSERT_NE(f.store, nullptr);
    AppPreferences::setHistoryImageRetention(HistoryRetention::thirtyDays);
    const CaptureSession old = f.capture(f.clock.now().addDays(-10));
    const CaptureSession recent = f.capture(f.clock.now().addDays(-1));
    f.store->insertSession(old);
    f.store->insertSession(recent);
    GeneralSettingsView pane;
    int announced = 0;
    bool oldImageGoneWhenAnnounced = false;
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(HistoryNotifications::historyDidChange), &pane,
                                                    [&](const Notification&) {
                                                        ++announced;
                                                        oldImageGoneWhenAnnounced = !QFileInfo::exists(old.imagePath);
                                                    });

    pane.retentionPopup()->setFocus();
    EXPECT_EQ(pane.retentionPopup()->currentText(), QStringLiteral("30 days"));
    QTest::keyClick(pane.retentionPopup(), Qt::Key_Up);
    EXPECT_EQ(AppPreferences::historyImageRetention(), HistoryRetention::sevenDays);
    EXPECT_EQ(pane.retentionPopup()->currentText(), QStringLiteral("7 days"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return announced > 0; }, 30000));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(oldImageGoneWhenAnnounced);
    EXPECT_TRUE(QFileInfo::exists(recent.imagePath));
    EXPECT_EQ(f.store->allSessions().size(), 2) << "retention keeps the details";
}

// The choices read as the pane's other sentences do.
TEST(GeneralHistoryActions, RetentionChoicesAreWordedInLowerCase) {
    PaneFixture f;
    GeneralSettingsView pane;
    QStringList titles;
    for (int i = 0; i < pane.retentionPopup()->count(); ++i)
        titles << pane.retentionPopup()->itemText(i);
    EXPECT_EQ(titles, (QStringList{"1 day", "7 days", "30 days", "Forever"}));
}

// A clear that cannot reach the history says why once it has given up, and the button comes back.
TEST(GeneralHistoryActions, ClearHistoryThatFailsSaysWhy) {
    TempHome home;
    ScopedDefaults defaults;
    ScopedServices services(ScopedServices::unavailableHistory(QStringLiteral("The disk is full.")));
    SettingsConfirmation::setAnswerForTesting([](const QString&, const QString&) { return true; });
    GeneralSettingsView pane;
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text() + QLatin1Char('|') + box->informativeText();
            box->close();
        }
    });
    closer.start(10);
    QTest::mouseClick(pane.clearHistoryButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty() && pane.clearHistoryButton()->isEnabled(); }, 30000));
    EXPECT_TRUE(shown.contains(QStringLiteral("The disk is full."))) << shown.toStdString();
    SettingsConfirmation::setAnswerForTesting({});
}
