// The suggestion memory sheet as a user edits a prompt in it: the pencil starts the edit, and the key
// that ends it decides what is stored and whether the sheet stays. Keys and clicks go through the X
// server to the sheet's window.
#include "X11TestDriver.h"
#include "core/Analytics.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentSuggestionMemorySheet.h"
#include "platform/analytics/AnalyticsClient.h"
#include "support/ScopedDefaults.h"
#include "ui/AccessoryIconButton.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace M = IntelligentSuggestionMemory;

namespace {
void clickOn(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

QStringList storedPrompts(const HistoryStore& store) {
    QStringList prompts;
    for (const SuggestionMemoryHabit& habit : M::loadHabits(store))
        prompts.append(habit.prompt);
    prompts.sort();
    return prompts;
}

AccessoryIconButton* rowButton(QWidget* sheet, int row, const QString& name) {
    QList<AccessoryIconButton*> found;
    for (AccessoryIconButton* button : sheet->findChildren<AccessoryIconButton*>())
        if (button->accessibleName() == name)
            found.append(button);
    std::sort(found.begin(), found.end(),
              [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
    return row < found.size() ? found[row] : nullptr;
}
} // namespace

TEST(IntelligentSuggestionMemorySheetKeys, TheKeyThatEndsAnEditDecidesWhatIsStored) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Row {
        const char* name;
        QString typed;      // replaces the selected prompt
        QStringList keys;   // xdotool key names, or "Done" for a click on the button
        QStringList stored; // sorted
        bool open;
        int editedEvents;
    };
    const QStringList untouched{QStringLiteral("A prompt"), QStringLiteral("B prompt")};
    const QStringList renamed{QStringLiteral("B prompt"), QStringLiteral("New wording")};
    const Row rows[] = {
        {"Escape", QStringLiteral("New wording"), {"Escape"}, untouched, true, 0},
        {"Escape twice", QStringLiteral("New wording"), {"Escape", "Escape"}, untouched, false, 0},
        {"Return", QStringLiteral("New wording"), {"Return"}, renamed, true, 1},
        {"Return then Done", QStringLiteral("New wording"), {"Return", "Done"}, renamed, false, 1},
        {"Tab", QStringLiteral("New wording"), {"Tab"}, renamed, true, 1},
        {"Done", QStringLiteral("New wording"), {"Done"}, renamed, false, 1},
        {"empty then Return", QString(), {"BackSpace", "Return"}, untouched, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedDefaults defaults;
        Analytics::resetForTesting();
        Analytics::configure(); // no project key: events are captured, nothing is sent
        int edited = 0;
        const QMetaObject::Connection recording = QObject::connect(
            &AnalyticsClient::shared(), &AnalyticsClient::eventCaptured, [&](const QString& e, const QVariantMap&) {
                edited += e == QLatin1String("intelligent suggestion memory edited");
            });
        QTemporaryDir dir;
        const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
        M::record(&store, *M::makeEvent(QStringLiteral("A prompt"), {}, {}, {}, {}, now.addSecs(-60)));
        M::record(&store, *M::makeEvent(QStringLiteral("B prompt"), {}, {}, {}, {}, now.addSecs(-120)));

        IntelligentSuggestionMemorySheet sheet(&store);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &sheet; }));

        // The pencil of the first row selects its prompt for editing.
        AccessoryIconButton* pencil = rowButton(&sheet, 0, QStringLiteral("Edit prompt"));
        ASSERT_NE(pencil, nullptr);
        EXPECT_EQ(pencil->symbolName(), QStringLiteral("pencil"));
        EXPECT_EQ(rowButton(&sheet, 0, QStringLiteral("Remove prompt"))->symbolName(), QStringLiteral("trash"));
        QLineEdit* field = sheet.promptFields().value(0);
        ASSERT_NE(field, nullptr);
        clickOn(pencil);
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus() && field->selectedText() == field->text(); }));
        if (!row.typed.isEmpty()) {
            xdotool({"type", row.typed});
            ASSERT_TRUE(waitUntil([&] { return field->text() == row.typed; }));
        }
        for (const QString& key : row.keys) {
            if (key == QLatin1String("Done"))
                clickOn(sheet.doneButton());
            else
                xdotool({"key", key});
        }
        // The end of the edit is seen on the screen: the sheet gone, or the keyboard out of the field and
        // every row showing what is stored for it (the rows are read again after a rename).
        const auto shownPrompts = [&] {
            QStringList shown;
            for (QLineEdit* f : sheet.promptFields())
                shown.append(f->text());
            shown.sort();
            return shown;
        };
        EXPECT_TRUE(waitUntil([&] {
            if (!row.open)
                return !sheet.isVisible();
            const QLineEdit* first = sheet.promptFields().value(0);
            return first && !first->hasFocus() && shownPrompts() == row.stored;
        })) << "open: "
            << sheet.isVisible() << ", shown: " << shownPrompts().join(", ").toStdString();
        EXPECT_EQ(sheet.isVisible(), row.open);
        EXPECT_EQ(storedPrompts(store), row.stored);
        EXPECT_EQ(edited, row.editedEvents);
        sheet.close();
        QObject::disconnect(recording);
        Analytics::resetForTesting();
    }
}
