#include "ScenarioFixture.h"
#include "XAtom.h"

#include <QDir>
#include <QImageReader>
#include <QtTest/QTest>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

using namespace Scenario;

namespace {
class ScenarioShell : public ScenarioTestBase {
protected:
    QStringList savedFiles() const {
        return QDir(program.saveFolder()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }
};

// Where the program's icon shows in the desktop's tray, as the tray itself knows its icons: a window of
// the program embedded in another (not a top-level of its own), which says through _XEMBED_INFO that it
// is to be shown, and which the X server has viewable on the screen. Nothing while the tray has not
// taken it in.
std::optional<QRect> trayIconOnScreen() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t embedInfo = xAtom(c, "_XEMBED_INFO", true);
    std::optional<QRect> found;
    // Breadth first through the tree; an embedded icon is at least two levels below the root.
    std::vector<std::pair<xcb_window_t, int>> level{{root, 0}};
    while (!level.empty() && !found && embedInfo != XCB_ATOM_NONE) {
        std::vector<std::pair<xcb_window_t, int>> next;
        for (const auto& [window, depth] : level) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                next.emplace_back(children[i], depth + 1);
            std::free(tree);
        }
        for (const auto& [window, depth] : next) {
            if (depth < 2 || found)
                continue;
            xcb_get_property_reply_t* info =
                xcb_get_property_reply(c, xcb_get_property(c, 0, window, embedInfo, XCB_ATOM_ANY, 0, 2), nullptr);
            const bool shown = info && xcb_get_property_value_length(info) >= 8 &&
                               (static_cast<const uint32_t*>(xcb_get_property_value(info))[1] & 1u) != 0;
            std::free(info);
            if (!shown)
                continue;
            xcb_get_property_reply_t* klass = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
            const QByteArray instance = klass ? QByteArray(static_cast<const char*>(xcb_get_property_value(klass)),
                                                           xcb_get_property_value_length(klass))
                                                    .split('\0')
                                                    .value(0)
                                              : QByteArray();
            std::free(klass);
            if (instance != "glintframe")
                continue;
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
            xcb_translate_coordinates_reply_t* at =
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
            if (viewable && geometry && at && geometry->width > 1 && geometry->height > 1) {
                const QRect icon(at->dst_x, at->dst_y, geometry->width, geometry->height);
                if (icon.intersects(QRect(0, 0, 1920, 1080)))
                    found = icon;
            }
            std::free(geometry);
            std::free(at);
        }
        level = std::move(next);
    }
    xcb_disconnect(c);
    return found;
}

// The icon as the user sees it: taken in by the tray and painted (more than one colour in its place).
std::optional<QRect> waitForTrayIcon(int timeoutMs) {
    std::optional<QRect> icon;
    Scenario::waitFor(
        [&] {
            icon = trayIconOnScreen();
            if (!icon)
                return false;
            const QImage shot = Scenario::Screen::grab(*icon);
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixel(x, y) != shot.pixel(0, 0))
                        return true;
            return false;
        },
        timeoutMs);
    return icon;
}
} // namespace

// Hide (Ctrl+H) takes Home off the screen; on this desktop there is no task bar to bring it back, so
// the tray's "Open Glintframe" must.
TEST_F(ScenarioShell, CtrlHThenTheTraysOpenGlintframeShowsHomeAgain) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000)) << "Home did not open at launch";
    ASSERT_TRUE(waitFor(
        [] {
            const std::optional<Screen::Window> active = Screen::activeWindow();
            return active && active->title == QStringLiteral("Glintframe");
        },
        30000))
        << "Home never had the keyboard";
    User::keys(QStringLiteral("ctrl+h"));
    ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe$"), 5000)) << "Ctrl+H did not hide Home";

    // The user finds the icon in the tray (taken in a moment after launch on a busy machine) and clicks it.
    const std::optional<QRect> trayIcon = waitForTrayIcon(30000);
    ASSERT_TRUE(trayIcon) << "the tray shows no Glintframe icon";
    User::click(trayIcon->center());
    // The menu opens by the icon, below the tray along the top edge.
    const QRect trayMenuArea =
        QRect(trayIcon->center() - QPoint(700, 0), QSize(1400, 800)).intersected(QRect(0, 0, 1920, 1080));
    const std::optional<QPoint> open = Screen::waitForTextAt(trayMenuArea, QStringLiteral("Open Glintframe"), 30000);
    ASSERT_TRUE(open) << "the tray menu shows: " << Screen::text(trayMenuArea).toStdString();
    User::click(*open);
    EXPECT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 5000)) << "Home stayed hidden";
}

// A click with the text tool and typing straight after it, as a quick hand does: the words are in
// the annotation (a space among them neither copies nor closes the capture), and the saved file has them.
TEST_F(ScenarioShell, TypingRightAfterATextToolClickWritesTheAnnotation) {
    program.start();
    const QImage picture = documentPicture(QSize(900, 420), {QStringLiteral("Release checklist")});
    PictureWindow document(picture, QPoint(300, 250));
    ASSERT_TRUE(waitFor(
        [&] { return differingFraction(Screen::grab(QRect(QPoint(300, 250), picture.size())), picture) < 0.01; },
        30000))
        << "the document never showed on the screen";
    const QRect selection(340, 280, 600, 300);
    ASSERT_NO_FATAL_FAILURE(selectArea(selection.topLeft(), selection.bottomRight() + QPoint(1, 1)));
    // A hand's rhythm, not a wait for the program: the events queue in order at the X server either way.
    QTest::qWait(300);
    User::keys(QStringLiteral("t"));
    QTest::qWait(300); // the same rhythm: the hand moves to the place and clicks

    const QPoint at(420, 440);
    User::click(at);
    User::type(QStringLiteral("so vast"));
    const QRect typed(at - QPoint(20, 30), QSize(260, 60));
    EXPECT_TRUE(Screen::waitForText(typed, QStringLiteral("so vast"), 5000))
        << "the field shows: " << Screen::text(typed).toStdString();
    // A letter that went to an overlay shortcut would have captured: the overlay would be gone and the
    // clipboard would hold the picture (a space copies).
    EXPECT_FALSE(Screen::windows(QStringLiteral("^Glintframe Capture$")).isEmpty())
        << "a typed letter ended the capture";
    EXPECT_TRUE(Clipboard::image().isNull()) << "a typed letter copied the capture";

    User::keys(QStringLiteral("ctrl+s"));
    QImage saved;
    ASSERT_TRUE(waitFor(
        [&] {
            if (savedFiles().size() != 1)
                return false;
            saved = QImageReader(program.saveFolder() + QLatin1Char('/') + savedFiles().first()).read();
            return !saved.isNull();
        },
        30000))
        << "no file was saved";
    ASSERT_EQ(saved.size(), selection.size());
    // The annotation's red letters are in the file where they were typed.
    int red = 0;
    const QRect inFile = typed.translated(-selection.topLeft()).intersected(saved.rect());
    for (int y = inFile.top(); y <= inFile.bottom(); ++y)
        for (int x = inFile.left(); x <= inFile.right(); ++x) {
            const QColor c = saved.pixelColor(x, y);
            red += c.red() > 170 && c.green() < 110 && c.blue() < 110;
        }
    EXPECT_GT(red, 100) << "the saved file has no text where it was typed";
}
