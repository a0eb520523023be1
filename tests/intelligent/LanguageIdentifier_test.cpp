/*
 * Checks language identification from three kinds of input: a string, raw UTF-8 bytes and a
 * picture of text. Each test compares the returned tag, or its absence, with a fixed expectation.
 */
#include "platform/LanguageIdentifier.h"

#include <QFont>
#include <QPainter>
#include <gtest/gtest.h>

TEST(LanguageIdentifier, TextTable) {
    struct Case {
        const char* name;
        QString text;
        // Holds nullopt where the text must give no language, as the 19-character German fragment
        // does.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"English",
         QStringLiteral("The quarterly report shows that revenue grew faster than anyone expected this year."),
         QStringLiteral("en")},
        {"German", QStringLiteral("Der Quartalsbericht zeigt, dass der Umsatz in diesem Jahr schneller gewachsen ist."),
         QStringLiteral("de")},
        {"French",
         QStringLiteral("Le rapport trimestriel montre que le chiffre d'affaires a augmenté plus vite que prévu."),
         QStringLiteral("fr")},
        {"Chinese as BCP-47", QStringLiteral("季度报告显示今年的收入增长速度比任何人预期的都要快得多，我们非常高兴。"),
         QStringLiteral("zh-Hans")},
        {"19 characters", QStringLiteral("Der Bericht zeigt d"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIdentifier::identify(c.text), c.expected) << c.name;
}

TEST(LanguageIdentifier, BadUTF8GivesNone) {
    QByteArray bytes = QStringLiteral("Der Quartalsbericht zeigt, dass der Umsatz gewachsen ist.").toUtf8();
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so decoding fails here.
    // The German around it is well over 19 characters, so length does not explain the missing
    // result.
    bytes.insert(10, "\xC3\x28");
    EXPECT_FALSE(LanguageIdentifier::identifyUTF8(bytes));
}

TEST(LanguageIdentifier, GermanTextImage) {
    QImage image(1600, 500, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the background must be filled before drawing.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(44);
        painter.setFont(font);
        painter.drawText(QRect(40, 40, 1520, 420), Qt::TextWordWrap,
                         QStringLiteral("Der Quartalsbericht zeigt, dass der Umsatz in diesem Jahr deutlich schneller "
                                        "gewachsen ist als erwartet. Die Kosten sind gleichzeitig gesunken."));
    }
    EXPECT_EQ(LanguageIdentifier::identifyImage(image), QStringLiteral("de"));
}
