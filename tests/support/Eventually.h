#pragma once

#include "support/Eventually.h"
#include <QTest>
#include <gtest/gtest.h>

// Waits with the event loop running until the condition holds. Qt's QTRY_* macros report to QTest's own
// result log and merely return from the test body on a time-out, so under GoogleTest a condition that
// never held would pass; these fail the test instead.
#define GF_TRY_VERIFY_WITH_TIMEOUT(cond, ms)                                                                           \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, ms)) << "never held: " #cond
#define GF_TRY_VERIFY(cond) GF_TRY_VERIFY_WITH_TIMEOUT(cond, 5000)
#define GF_TRY_COMPARE_WITH_TIMEOUT(actual, expected, ms)                                                              \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, ms);                                                   \
        ASSERT_EQ(actual, expected);                                                                                   \
    } while (false)
#define GF_TRY_COMPARE(actual, expected) GF_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
