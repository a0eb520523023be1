#include "scrolling/ScrollingCaptureSelectionView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// Dragging out the area to scroll: the area runs from where the button went down to where it went up.
TEST(ScrollingCaptureSelectionTest, TheAreaEndsWhereTheButtonWentUpWhateverMovesWereReported) {
    struct Case {
        const char* name;
        QList<QPoint> moves; // the moves reported between press and release
    };
    const QPoint from(100, 80);
    const QPoint to(500, 380);
    for (const Case& c : {Case{"every move reported", {QPoint(300, 200), to}},
                          Case{"the last move before the release never reported", {QPoint(300, 200)}},
                          Case{"no move reported at all", {}}}) {
        SCOPED_TRACE(c.name);
        QImage still(800, 600, QImage::Format_RGB32);
        still.fill(Qt::white);
        ScrollingCaptureSelectionView view(QGuiApplication::primaryScreen(), still);
        view.resize(800, 600);
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        for (const QPoint& move : c.moves)
            QTest::mouseMove(&view, move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
        ASSERT_TRUE(view.selectionRect());
        EXPECT_EQ(view.selectionRect()->size(), QSizeF(400, 300));
    }
}
