#include "annotation/AnnotationInlineTextField.h"
#include "annotation/AnnotationStyleChange.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Made on use: the annotation tests pin the font family before the first test runs.
QFont defaultFieldFont() {
    return annotationBoldFont(16);
}

QSize expectedSize(const QString& text) {
    const QSizeF measured = measureAnnotationText(text, defaultFieldFont(), true);
    return QSize(int(std::max(std::ceil(measured.width()) + 10, 20.0)), int(std::ceil(measured.height()) + 4));
}

struct FieldOnCanvas {
    FieldOnCanvas() : field(new AnnotationInlineTextField(&canvas)) {
        canvas.resize(400, 300);
        field->setGeometry(50, 40, 30, 30);
        canvas.show(); // resize events reach shown widgets at once
    }
    QWidget canvas;
    AnnotationInlineTextField* field;
};

} // namespace

TEST(InlineTextField, SizesToThePlaceholderThenToTheText) {
    FieldOnCanvas f;
    f.field->sizeToFitText();
    // Neither text nor placeholder: 20 wide and one empty line plus 4 high.
    EXPECT_EQ(f.field->size(), QSize(20, int(std::ceil(annotationTextBlockHeight(1, defaultFieldFont()))) + 4));

    f.field->setPlaceholderText(QStringLiteral("Type something"));
    f.field->sizeToFitText();
    EXPECT_EQ(f.field->size(), expectedSize(QStringLiteral("Type something")));

    f.field->setStringValue(QStringLiteral("Hi"));
    f.field->sizeToFitText();
    EXPECT_EQ(f.field->size(), expectedSize(QStringLiteral("Hi")));
    EXPECT_EQ(f.field->pos(), QPoint(50, 40)); // the top edge stays

    f.field->setStringValue(QStringLiteral("Hi\nthere"));
    f.field->sizeToFitText();
    EXPECT_EQ(f.field->height(), int(std::ceil(annotationTextBlockHeight(2, defaultFieldFont()))) + 4);
    EXPECT_EQ(f.field->pos(), QPoint(50, 40));
}

TEST(InlineTextField, TrailingSpacesWiden) {
    FieldOnCanvas f;
    f.field->setStringValue(QStringLiteral("Note"));
    f.field->sizeToFitText();
    const int narrow = f.field->width();
    f.field->setStringValue(QStringLiteral("Note   "));
    f.field->sizeToFitText();
    EXPECT_GT(f.field->width(), narrow);
    EXPECT_EQ(f.field->size(), expectedSize(QStringLiteral("Note   ")));
}

TEST(InlineTextField, StopsWideningAtTheRightEdgeOfTheCanvas) {
    FieldOnCanvas f;
    f.field->move(300, 40);
    const QString longText = QStringLiteral("A rather long annotation text");
    ASSERT_GT(expectedSize(longText).width(), 400 - 300 - 10);
    f.field->setStringValue(longText);
    f.field->sizeToFitText();
    EXPECT_EQ(f.field->width(), 400 - 300 - 10);
    EXPECT_EQ(f.field->height(), expectedSize(longText).height()); // height follows line breaks only

    // With 20 points of room or less the cap does not apply.
    f.field->move(375, 40);
    f.field->sizeToFitText();
    EXPECT_EQ(f.field->width(), expectedSize(longText).width());
}

TEST(InlineTextField, ChangesOfHalfAPointOrLessAreIgnored) {
    FieldOnCanvas f;
    f.field->setStringValue(QStringLiteral("Hi"));
    f.field->sizeToFitText();
    const QSize fitted = f.field->size();
    // The field has integer geometry, so any real change is at least a point; a field that already
    // has the fitted size is neither moved nor resized, and its frame path stays.
    const QPainterPath path = f.field->borderPath();
    f.field->sizeToFitText();
    EXPECT_EQ(f.field->size(), fitted);
    EXPECT_EQ(f.field->borderPath(), path);
    f.field->resize(fitted.width() + 1, fitted.height());
    f.field->sizeToFitText();
    EXPECT_EQ(f.field->size(), fitted);
}

TEST(InlineTextField, FramePathOnlyForFieldsLargerThanOnePoint) {
    FieldOnCanvas f;
    f.field->resize(40, 24);
    EXPECT_EQ(f.field->borderPath().boundingRect(), QRectF(0.5, 0.5, 39, 23));
    f.field->resize(1, 24);
    EXPECT_EQ(f.field->borderPath().boundingRect(), QRectF(0.5, 0.5, 39, 23)); // kept, not rebuilt
}

TEST(InlineTextField, StyleChangesReachTheField) {
    FieldOnCanvas f;
    f.field->setStringValue(QStringLiteral("Hi"));
    f.field->sizeToFitText();
    const int before = f.field->height();

    EXPECT_TRUE(AnnotationStyleChange::fontSize(32).apply(*f.field));
    EXPECT_GT(f.field->height(), before);
    EXPECT_EQ(f.field->annotationFont().pointSizeF(), 32);

    AnnotationStyleChange::color(QColor(Qt::blue)).apply(*f.field);
    EXPECT_EQ(f.field->borderColor(), QColor(Qt::blue));

    AnnotationStyleChange::textBackgroundColor(QColor(Qt::yellow)).apply(*f.field);
    ASSERT_TRUE(f.field->textBackgroundColor());
    AnnotationStyleChange::textBackgroundColor(std::nullopt).apply(*f.field);
    EXPECT_FALSE(f.field->textBackgroundColor());
}

TEST(InlineTextField, TextIsCentredWithAtLeastTwoPointsAboveAndBelow) {
    FieldOnCanvas f;
    f.field->setStringValue(QStringLiteral("Hi"));
    f.field->sizeToFitText();
    EXPECT_EQ(f.field->editorInsets().left(), 4);
    EXPECT_EQ(f.field->editorInsets().top(), 2);
    f.field->resize(f.field->width(), f.field->height() + 20);
    EXPECT_DOUBLE_EQ(f.field->editorInsets().top(), (f.field->height() - f.field->textHeight()) / 2);
    const AnnotationFontMetrics metrics = annotationFontMetrics(defaultFieldFont());
    EXPECT_DOUBLE_EQ(f.field->baselineOffsetFromBottom(), f.field->editorInsets().top() - metrics.descender);
    // CR LF and lone CR count as line breaks.
    f.field->setStringValue(QStringLiteral("a\r\nb\rc"));
    EXPECT_EQ(f.field->textHeight(), annotationTextBlockHeight(3, defaultFieldFont()));
}
