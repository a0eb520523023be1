/*
 * Shared base for the colour tests: a fixture that points the colour preferences at a temporary
 * settings file, and a comparison that reports both colours on failure. Tests reach the raw file
 * through store() and the same data through AnnotationColorPreferences.
 */
#pragma once

#include "annotation/AnnotationColorPreferences.h"
#include "platform/UserDefaults.h"

#include <QColor>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Gives each colour test its own settings file, installed as the colour preferences' store.
class ColorStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("defaults.json")));
        AnnotationColorPreferences::setDefaults(store_.get());
    }
    // Runs before the members are destroyed, so the preferences never hold a pointer to a dead
    // store.
    void TearDown() override { AnnotationColorPreferences::setDefaults(nullptr); }

    UserDefaults& store() { return *store_; }

    static QColor rgb(double r, double g, double b, double a = 1) {
        return QColor::fromRgbF(float(r), float(g), float(b), float(a));
    }

private:
    // Declared before store_ and so destroyed after it: the folder outlasts the store that uses
    // it.
    QTemporaryDir dir_;
    std::unique_ptr<UserDefaults> store_;
};

// Colours compared per component within `tolerance`.
inline ::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, double tolerance = 0.002) {
    // Converting first lets colours of another model, such as HSV, be compared. The default
    // tolerance is about half an 8-bit step (1/255 ≈ 0.004).
    const QColor a = actual.toRgb(), e = expected.toRgb();
    const double d = std::max({std::abs(a.redF() - e.redF()), std::abs(a.greenF() - e.greenF()),
                               std::abs(a.blueF() - e.blueF()), std::abs(a.alphaF() - e.alphaF())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << a.name(QColor::HexArgb).toStdString() << " expected "
                                         << e.name(QColor::HexArgb).toStdString();
}
