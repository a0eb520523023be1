/*
 * Checks the sheet that lists remembered prompts by filling a real history database and then
 * working the sheet's own fields and buttons. What the sheet did is read back from the store, from
 * its widgets or from the captured usage events. The wording of the detail line is tested apart
 * from this, through static functions that take the current time and a name resolver. Rows are
 * addressed by index, so the times given to the events matter, and the event loop runs after an
 * edit or a single deletion.
 */
#include "core/Analytics.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentSuggestionMemorySheet.h"
#include "platform/analytics/AnalyticsClient.h"
#include "support/ScopedDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace M = IntelligentSuggestionMemory;

namespace {
// Passed in as the current time, so that phrases such as "2 days ago" do not depend on the day the
// test runs.
const QDateTime now = QDateTime(QDate(2026, 6, 10), QTime(12, 0), Qt::UTC);

// makeEvent returns nothing when memory is switched off, and its result is dereferenced unchecked,
// so the settings are scoped first. For the same reason the prompt must not be blank or, as no
// chips are passed, longer than 80 characters.
void remember(const HistoryStore& store, const QString& prompt, const QDateTime& when,
              std::optional<QString> app = QStringLiteral("gedit"), std::optional<QString> language = {}) {
    ScopedDefaults defaults;
    M::record(&store, *M::makeEvent(prompt, {}, std::move(language), std::move(app), {}, when));
}
} // namespace

TEST(IntelligentSuggestionMemorySheet, DetailLines) {
    const auto resolver = [](const QString& id) -> std::optional<QString> {
        if (id == QLatin1String("gedit"))
            return QStringLiteral("Text Editor");
        return std::nullopt; // unresolved ids are left out
    };
    // One use reads "once", "gedit" resolves to its name, "unknown.app" drops out, and "de" is
    // spelled as German.
    SuggestionMemoryHabit once{QStringLiteral("explain"),
                               QStringLiteral("Explain"),
                               1,
                               now.addDays(-2),
                               {QStringLiteral("gedit"), QStringLiteral("unknown.app")},
                               {QStringLiteral("de")}};
    EXPECT_EQ(IntelligentSuggestionMemorySheet::detailText(once, now, resolver),
              QStringLiteral("Used once · Text Editor · German · 2 days ago"));
    // With no apps and no languages, their parts vanish together with the separators. Thirty
    // seconds is still "just now".
    SuggestionMemoryHabit many{QStringLiteral("fix"), QStringLiteral("Fix"), 3, now.addSecs(-30), {}, {}};
    EXPECT_EQ(IntelligentSuggestionMemorySheet::detailText(many, now, resolver),
              QStringLiteral("Used 3 times · just now"));
    EXPECT_EQ(IntelligentSuggestionMemorySheet::relativeTime(now.addSecs(-3600), now), QStringLiteral("1 hour ago"));
    // A time in the future, as after a clock change, also reads "just now" rather than a negative
    // age.
    EXPECT_EQ(IntelligentSuggestionMemorySheet::relativeTime(now.addDays(1), now), QStringLiteral("just now"));
}

TEST(IntelligentSuggestionMemorySheet, RenameMergesAndDoneCommitsAnEdit) {
    QTemporaryDir dir;
    const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    remember(store, QStringLiteral("Explain this"), now.addDays(-1));
    // Being a day older puts this prompt in row 1, the one edited below.
    remember(store, QStringLiteral("Summarize"), now.addDays(-2));
    IntelligentSuggestionMemorySheet sheet(&store);
    ASSERT_EQ(sheet.list()->count(), 2);
    // The user edits the second prompt to the first one's wording and presses Done without leaving the field.
    QLineEdit* field = sheet.promptFields()[1];
    // Case and the final mark are ignored when prompts are compared, so this equals "Explain this"
    // and the two habits become one with 1 + 1 = 2 uses.
    field->setText(QStringLiteral("explain this!"));
    // setText emits no editingFinished signal, so storing the new text is left to this click.
    QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    const QList<SuggestionMemoryHabit> habits = M::loadHabits(store);
    ASSERT_EQ(habits.size(), 1);
    EXPECT_EQ(habits[0].uses, 2);
}

TEST(IntelligentSuggestionMemorySheet, DeleteAndClear) {
    QTemporaryDir dir;
    const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    remember(store, QStringLiteral("A prompt"), now);
    remember(store, QStringLiteral("B prompt"), now.addSecs(-5));
    IntelligentSuggestionMemorySheet sheet(&store);
    sheet.deleteHabit(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.list()->count(), 1);
    // No event loop pass follows: the list is empty and the button disabled by the time the call
    // returns.
    sheet.clearAll(true);
    EXPECT_EQ(sheet.list()->count(), 0);
    EXPECT_FALSE(sheet.clearButton()->isEnabled());
}

TEST(IntelligentSuggestionMemorySheet, DatabaseErrorsAreShown) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const HistoryStore store(path);
    remember(store, QStringLiteral("A prompt"), now);
    // The memory's table is gone under the program's feet: reading it fails.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE suggestionMemory;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The sheet reads the table while it is being built, so the table has to be dropped before
    // this line.
    IntelligentSuggestionMemorySheet failing(&store);
    // isHidden is used because the sheet is never shown, and isVisible would be false for the
    // label in either case.
    EXPECT_FALSE(failing.errorLabel()->isHidden()) << "a failed read is shown";
}

TEST(IntelligentSuggestionMemorySheet, RenamingAndDeletingAreRecordedAsUsageEvents) {
    ScopedDefaults defaults;
    // The analytics client is shared by the whole process, so it is reset here and again at the
    // end.
    Analytics::resetForTesting();
    Analytics::configure(); // no project key: events are captured, nothing is sent
    QStringList events;
    // The lambda writes to a local list by reference, so the connection must be cut before the
    // test returns.
    const QMetaObject::Connection recording =
        QObject::connect(&AnalyticsClient::shared(), &AnalyticsClient::eventCaptured,
                         [&](const QString& e, const QVariantMap&) { events.append(e); });
    QTemporaryDir dir;
    const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    remember(store, QStringLiteral("A prompt"), now);
    remember(store, QStringLiteral("B prompt"), now.addSecs(-5));
    IntelligentSuggestionMemorySheet sheet(&store);
    sheet.promptFields()[0]->setText(QStringLiteral("A better prompt"));
    QTest::mouseClick(sheet.doneButton(), Qt::LeftButton);
    // Lets the rename finish before row 0 is addressed again by the deletion.
    QCoreApplication::processEvents();
    sheet.deleteHabit(0);
    QCoreApplication::processEvents();
    // The full list is compared: recording the two prompts, which happens after the connection is
    // made, must add no event.
    EXPECT_EQ(events, (QStringList{QStringLiteral("intelligent suggestion memory edited"),
                                   QStringLiteral("intelligent suggestion memory deleted")}));
    QObject::disconnect(recording);
    Analytics::resetForTesting();
}
