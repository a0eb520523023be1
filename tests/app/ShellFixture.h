/*
 * Points process-wide settings, permission, launch and URL-opening hooks at per-test values in
 * SetUp and withdraws them in TearDown, so that one test's choices don't reach the next. A derived
 * fixture that overrides either method calls this one first in SetUp and last in TearDown, which
 * lets its own windows close while the overrides still stand.
 */
#pragma once

#include "app/Analytics.h"
#include "app/OnboardingWindowController.h"
#include "platform/CapturePermission.h"
#include "platform/InputSynth.h"
#include "platform/LaunchInfo.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/analytics/AnalyticsClient.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

// A fresh settings store per test, permissions and launch facts decided by the test, and every
// captured analytics event recorded.
struct ShellFixture : ::testing::Test {
    QTemporaryDir dir;
    // The path comes from dir, so dir has to be declared first; in destruction the store then goes
    // before its folder does.
    UserDefaults store{dir.path() + "/defaults.json"};
    QList<QPair<QString, QVariantMap>> events;
    QMetaObject::Connection eventConnection;

    void SetUp() override {
        UserDefaults::setStandardForTesting(&store);
        CapturePermission::setOverrideForTesting(false);
        InputSynth::setTrustOverrideForTesting(false);
        LaunchInfo::setArgumentsForTesting(QStringList{"glintframe"});
        Workspace::setOpenUrlHandlerForTesting([](const QUrl&) { return true; });
        Analytics::resetForTesting();
        Analytics::configure();
        // Connected after configure(), so whatever configuring itself emits is not in events.
        eventConnection = QObject::connect(&AnalyticsClient::shared(), &AnalyticsClient::eventCaptured,
                                           [this](const QString& e, const QVariantMap& p) {
                                               events.append({e, p});
                                           });
    }
    void TearDown() override {
        // A launch decision may have opened onboarding; it must not leak into the next test.
        if (OnboardingWindowController* onboarding = OnboardingWindowController::instance())
            onboarding->window()->close();
        // deleteLater only posts an event, so the closed window's deletion is carried out here,
        // before the overrides go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The client is shared and outlives the fixture, while the slot captures this.
        QObject::disconnect(eventConnection);
        Analytics::resetForTesting();
        Workspace::setOpenUrlHandlerForTesting({});
        LaunchInfo::setArgumentsForTesting(std::nullopt);
        InputSynth::setTrustOverrideForTesting(std::nullopt);
        CapturePermission::setOverrideForTesting(std::nullopt);
        UserDefaults::setStandardForTesting(nullptr);
    }
    QStringList eventNames() const {
        QStringList names;
        for (const auto& e : events)
            names << e.first;
        return names;
    }
};
