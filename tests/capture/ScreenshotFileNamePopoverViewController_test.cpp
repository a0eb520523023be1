/*
 * Types into the file name form as a user would, and checks that the preferences, the preview
 * label and the onChanged count follow the edits at once.
 */
#include "FakeClock.h"
#include "capture/output/ScreenshotFileNamePopoverViewController.h"
#include "capture/output/ScreenshotFileNamePreferences.h"
#include "platform/UserDefaults.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace SFN = ScreenshotFileNamePreferences;

TEST(FileNamePopover, EditsAreStoredAtOnceAndPreviewed) {
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("d.json")));
    SFN::setDefaults(&store);
    // Set up before the form, whose first preview already shows this moment.
    FakeClock clock(QDateTime(QDate(2024, 5, 1), QTime(14, 3, 7)));
    int changes = 0;
    ScreenshotFileNamePopoverViewController form;
    form.onChanged = [&] { ++changes; };
    EXPECT_EQ(form.prefixTextField()->text(), QStringLiteral("Glintframe"));
    EXPECT_EQ(form.presetPopUp()->currentText(), QStringLiteral("YYYY-MM-DD_HH.mm.ss"));
    EXPECT_TRUE(form.customPatternRow()->isHidden());
    EXPECT_EQ(form.previewLabel()->text(), QStringLiteral("Glintframe_2024-05-01_14.03.07.png"));

    form.prefixTextField()->selectAll();
    QTest::keyClick(form.prefixTextField(), Qt::Key_Backspace);
    EXPECT_EQ(SFN::prefix(), QString());
    EXPECT_EQ(form.previewLabel()->text(), QStringLiteral("2024-05-01_14.03.07.png"));

    form.presetPopUp()->setCurrentIndex(form.presetPopUp()->count() - 1);
    // Qt emits activated() for a user's choice, not for setCurrentIndex(), so the test emits it by
    // hand.
    Q_EMIT form.presetPopUp()->activated(form.presetPopUp()->count() - 1);
    EXPECT_FALSE(form.customPatternRow()->isHidden());
    form.customPatternTextField()->clear();
    QTest::keyClicks(form.customPatternTextField(), QStringLiteral("HH:mm"));
    EXPECT_EQ(form.previewLabel()->text(), QStringLiteral("14-03.png"));
    // One for the backspace, one for the preset and five for the characters of HH:mm. The clear()
    // call adds none.
    EXPECT_EQ(changes, 1 + 1 + 5);
    // The preferences hold the address of a local store, so it is withdrawn before the store goes.
    SFN::setDefaults(nullptr);
}
