// The chat's screenshot history picker on the screen: every card shows its capture's thumbnail and its
// title whole, and a click with the pointer on a thumbnail picks that capture.
#include "X11TestDriver.h"
#include "ai/chat/AIChatHistoryPickerView.h"
#include "history/HistoryStore.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

namespace {
struct Capture {
    QString id;
    QColor color;
};

void addCapture(const HistoryStore& history, const Capture& capture, const QDateTime& created) {
    CaptureSession session;
    session.id = capture.id;
    session.title = QStringLiteral("Capture ") + capture.id;
    session.mode = QStringLiteral("region");
    session.imagePath = QDir(history.imagesDirectoryPath()).filePath(capture.id + QStringLiteral(".png"));
    session.createdAt = created;
    session.updatedAt = created;
    QDir().mkpath(history.imagesDirectoryPath());
    // A screen-sized capture, as the history holds them.
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(capture.color);
    ASSERT_TRUE(image.save(session.imagePath, "PNG"));
    history.insertSession(session);
}

// How much of the rectangle (global coordinates) shows the colour on the screen, 0…1.
double shareOfColour(const QRect& global, const QColor& color) {
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
                             .toImage();
    int matching = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            matching += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                            std::abs(c.blue() - color.blue()) <
                        24;
        }
    return shown.isNull() ? 0 : double(matching) / (shown.width() * shown.height());
}
} // namespace

TEST(AIChatHistoryPickerOnScreen, CardsShowTheirThumbnailAndTitleAndAClickOnOnePicksIt) {
    QTemporaryDir dir;
    const HistoryStore history(dir.filePath(QStringLiteral("history.sqlite")), dir.filePath(QStringLiteral("images")));
    const QList<Capture> captures{{QStringLiteral("A"), QColor(200, 40, 40)},
                                  {QStringLiteral("B"), QColor(40, 160, 60)},
                                  {QStringLiteral("C"), QColor(40, 70, 200)},
                                  {QStringLiteral("D"), QColor(220, 170, 30)},
                                  {QStringLiteral("E"), QColor(150, 50, 170)}};
    const QDateTime now = Clock::shared().now();
    for (int i = 0; i < captures.size(); ++i)
        addCapture(history, captures[i], now.addSecs(-60 * (i + 1)));

    AIChatHistoryPickerView picker(history, {}, {});
    picker.move(200, 120);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    ASSERT_TRUE(waitUntil([&] { return !picker.isLoading(); }));
    AIChatHistoryPickerModel* model = picker.model();
    ASSERT_EQ(model->rowCount(), captures.size());
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row).data(AIChatHistoryPickerModel::ThumbnailRole).value<QImage>().isNull())
                return false;
        return true;
    }));
    QListView* grid = picker.grid();
    QWidget* viewport = grid->viewport();
    const auto global = [&](const QRect& r) { return QRect(viewport->mapToGlobal(r.topLeft()), r.size()); };

    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        const QString id = index.data(AIChatHistoryPickerModel::SessionIDRole).toString();
        SCOPED_TRACE(id.toStdString());
        const QColor color =
            std::find_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.id == id; })->color;
        const QRect cell = grid->visualRect(index);
        const AIChatHistoryPickerView::CardLayout layout = AIChatHistoryPickerView::cardLayout(cell, grid->font());
        // Four cards a row, each a card's size, all on the grid.
        EXPECT_GE(cell.width(), viewport->width() / 4 - 1);
        EXPECT_GE(layout.card.height(), 90);
        EXPECT_TRUE(viewport->rect().contains(layout.card));
        // The parts lie inside the card, one under the other.
        EXPECT_TRUE(layout.card.contains(layout.thumbnail));
        EXPECT_TRUE(layout.card.contains(layout.title));
        EXPECT_TRUE(layout.card.contains(layout.date));
        EXPECT_FALSE(layout.thumbnail.intersects(layout.title));
        EXPECT_FALSE(layout.title.intersects(layout.date));
        // The title fits whole, in width and height.
        const QFontMetrics titleMetrics(layout.titleFont);
        const QString title = index.data(Qt::DisplayRole).toString();
        EXPECT_LE(titleMetrics.horizontalAdvance(title), layout.title.width()) << title.toStdString();
        EXPECT_GE(layout.title.height(), titleMetrics.height());
        EXPECT_GE(layout.date.height(), QFontMetrics(layout.dateFont).height());
        // The thumbnail is seen: the capture's colour fills the thumbnail's width (a 16:10 picture in
        // its box), well beyond a sliver.
        const QRect thumb = global(layout.thumbnail);
        EXPECT_TRUE(waitUntil([&] { return shareOfColour(thumb, color) > 0.5; }, 30000))
            << "the thumbnail shows " << shareOfColour(thumb, color) * 100 << "% of its capture's colour";
    }

    // A click on the third card's thumbnail, off its middle, picks that capture.
    const QModelIndex third = model->index(2);
    const QRect thumb = global(AIChatHistoryPickerView::cardLayout(grid->visualRect(third), grid->font()).thumbnail);
    const QPoint at = thumb.topLeft() + QPoint(thumb.width() / 4, thumb.height() * 3 / 4);
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return !model->selectedIDs().isEmpty(); }));
    EXPECT_EQ(model->selectedIDs(), QStringList{third.data(AIChatHistoryPickerModel::SessionIDRole).toString()});
    EXPECT_EQ(picker.attachButton()->text(), QStringLiteral("Attach (1)"));
}
