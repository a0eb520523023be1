#include "app/HomeWindowController.h"
#include "app/OnboardingWindowController.h"
#include "core/OnboardingProgress.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include "ShellFixture.h"

#include <QDir>
#include <QMainWindow>
#include <QTest>

namespace {

// Renders the Home window and every onboarding step to PNG files in light and dark, next to the test
// executable under pictures/, for a person to look at. Nothing is compared pixel by pixel; the test
// checks that every symbol the windows asked for exists in the icon set.
struct PicturesTest : ShellFixture {
    QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/pictures");
    void save(QWidget* window, const QString& name) {
        QCoreApplication::processEvents();
        QDir().mkpath(folder);
        const QImage image = window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }
};

} // namespace

TEST_F(PicturesTest, HomeAndOnboardingInLightAndDark) {
    IconSet::clearUnknownRequests();
    const QPalette previous = QApplication::palette();
    store.setValue(OnboardingProgress::completedVersionKey, 1); // the checklist shows on Home
    for (bool dark : {false, true}) {
        QApplication::setPalette(Appearance::standardPalette(dark));
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        {
            HomeWindowController home;
            home.showWindow();
            save(home.window(), QStringLiteral("home") + suffix);
            home.window()->close();
        }
        CapturePermission::setOverrideForTesting(false);
        for (OnboardingStep step : OnboardingSteps::allCases()) {
            OnboardingWindowController::show(step);
            save(OnboardingWindowController::instance()->window(), QStringLiteral("onboarding-%1-%2")
                                                                           .arg(OnboardingSteps::rawValue(step))
                                                                           .arg(OnboardingSteps::analyticsName(step)) +
                                                                       suffix);
        }
        CapturePermission::setOverrideForTesting(true);
        OnboardingWindowController::show(OnboardingStep::permissions);
        save(OnboardingWindowController::instance()->window(),
             QStringLiteral("onboarding-1-permissions-granted") + suffix);
        OnboardingWindowController::instance()->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QApplication::setPalette(previous);
    EXPECT_TRUE(IconSet::unknownRequests().isEmpty()) << IconSet::unknownRequests().join(", ").toStdString();
}
