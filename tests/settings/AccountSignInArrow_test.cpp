#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "cloud/CloudAccountView.h"
#include "ui/PushButton.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The leftmost and rightmost columns in which two pictures of the same size differ; {-1, -1} when none.
std::pair<int, int> differingColumns(const QImage& a, const QImage& b) {
    int first = -1, last = -1;
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}
} // namespace

// Signed out, the Account pane's "Sign In" button shows its external-link arrow after the title: every
// pixel of the arrow lies right of every pixel of the title.
TEST(AccountSignInArrow, TheArrowFollowsTheTitle) {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    CloudAccountView pane;
    pane.resize(610, 620);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    PushButton* signIn = pane.signInButton();
    ASSERT_TRUE(signIn->isVisible());
    ASSERT_FALSE(signIn->icon().isNull()) << "no arrow";
    const QImage withArrow = signIn->grab().toImage();

    // The same button with an invisible arrow of the same size: what differs is the arrow alone, and
    // what differs from the bare button face is the title alone.
    const QIcon arrow = signIn->icon();
    QPixmap clear(signIn->iconSize());
    clear.fill(Qt::transparent);
    signIn->setIcon(QIcon(clear));
    const QImage titleOnly = signIn->grab().toImage();
    const QString title = signIn->text();
    signIn->setText(QString());
    const QImage face = signIn->grab().toImage();
    signIn->setText(title);
    signIn->setIcon(arrow);

    const auto [arrowLeft, arrowRight] = differingColumns(withArrow, titleOnly);
    const auto [titleLeft, titleRight] = differingColumns(titleOnly, face);
    ASSERT_GE(arrowLeft, 0) << "the arrow is not drawn";
    ASSERT_GE(titleLeft, 0) << "the title is not drawn";
    EXPECT_GT(arrowLeft, titleRight) << "arrow at " << arrowLeft << "–" << arrowRight << ", title at " << titleLeft
                                     << "–" << titleRight;
}
