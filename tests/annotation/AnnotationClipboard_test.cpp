#include "annotation/AnnotationClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <gtest/gtest.h>

// One test: the clipboard slot lives for the whole process, so the steps run in order.
TEST(AnnotationClipboard, CopyPasteAndInvalidation) {
    EXPECT_FALSE(annotationClipboardPaste()) << "paste before any copy";

    const auto item = AnnotationItem::rect({10, 20, 30, 40}, Qt::red, 2);
    ASSERT_TRUE(annotationClipboardCopy(item));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data->hasFormat(kAnnotationClipboardMimeType));
    EXPECT_FALSE(QUuid::fromString(QString::fromUtf8(data->data(kAnnotationClipboardMimeType))).isNull());

    QSet<QUuid> ids{item.id};
    for (int i = 0; i < 3; ++i) {
        const auto pasted = annotationClipboardPaste();
        ASSERT_TRUE(pasted);
        EXPECT_EQ(pasted->geometry.rect(), QRectF(22, 8, 30, 40)) << "12 right, 12 down in y-up coordinates";
        EXPECT_EQ(pasted->color, item.color);
        ids.insert(pasted->id);
    }
    EXPECT_EQ(ids.size(), 4);

    // Copying text anywhere ends the annotation's turn, although the item is still in memory.
    QGuiApplication::clipboard()->setText(QStringLiteral("plain text"));
    EXPECT_FALSE(annotationClipboardPaste());

    // A later copy replaces the stored item.
    const auto other = AnnotationItem::ellipse({0, 0, 5, 5}, Qt::blue, 2);
    ASSERT_TRUE(annotationClipboardCopy(other));
    EXPECT_EQ(annotationClipboardPaste()->geometry.kind(), AnnotationGeometry::Kind::ellipse);
}
