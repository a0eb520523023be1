/*
 * Parses small JSON texts and checks which numbers jsonInteger and exactInteger accept as a 64-bit
 * integer and which they refuse with an empty result.
 */
#include "platform/JsonInteger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// Numbers as they arrive in JSON text: only the ones that stand for a 64-bit integer exactly are read.
TEST(JsonInteger, OnlyExactIntegersInRangeAreRead) {
    const struct {
        const char* text;
        std::optional<qint64> read;
    } cases[] = {
        {"1e300", std::nullopt},
        {"-1e19", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"1.5", std::nullopt},
        {"-0", 0},
        {"2", 2},
        {"2.0", 2},
        {"1e3", 1000},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"\"2\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        // The text is wrapped in an object so that a bare number reaches the parser as a member.
        // 9223372036854775807 has no exact double, the nearest being 2^63, so that case fails if
        // the value passes through a double on the way.
        const QJsonValue value = QJsonDocument::fromJson(QByteArray("{\"n\":") + c.text + "}").object().value("n");
        EXPECT_EQ(jsonInteger(value), c.read) << c.text;
    }
    // -2^63 is exactly the smallest qint64, while 2^63 is one past the largest.
    EXPECT_EQ(exactInteger(-0x1p63), std::numeric_limits<qint64>::min());
    EXPECT_EQ(exactInteger(0x1p63), std::nullopt);
    EXPECT_EQ(exactInteger(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}
