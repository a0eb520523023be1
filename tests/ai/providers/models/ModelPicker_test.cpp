/*
 * Drives the model drop-down and its popover with simulated mouse and keyboard events in a window
 * that is really shown, and checks rows, labels, focus and reported choices. Scene builds the
 * window, replaces the network fetch with a function the test can swap, and records what the
 * picker reports. A test usually sets the answer, opens the popover, acts, lets events settle and
 * then compares. Favourites live in the shared ModelService and outlast a test, so tests whose
 * rows or counts depend on them clear them first. Work that takes real time is awaited with the
 * GF_TRY macros, since settling only drains pending events.
 */
#include "ai/providers/models/DropdownButtonControl.h"
#include "ai/providers/models/ModelPickerPopoverViewController.h"
#include "ai/providers/models/ModelService.h"
#include "ai/providers/models/SearchableModelDropdownView.h"
#include "platform/UserFacingError.h"
#include "support/Eventually.h"
#include "ui/AccessoryIconButton.h"
#include "ui/PopoverWindow.h"
#include "ui/ProgressSpinner.h"
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcorotimer.h>

namespace {
using E = AIReasoningEffort;
using namespace std::chrono_literals;

AIModelInfo model(const char* id, const char* name, bool vision, std::optional<double> price = std::nullopt) {
    AIModelInfo m{QString::fromLatin1(id), QString::fromLatin1(name), QStringLiteral("openrouter"), vision};
    m.promptPrice = price;
    // The completion price is four times the prompt price, so 0.000003 gives 0.000012. Without a
    // prompt price both stay unset.
    m.completionPrice = price ? std::optional(*price * 4) : std::nullopt;
    return m;
}

// The order is not alphabetical, so the row comparisons also show that the popover keeps the order
// it was given. Three of the five models read images, and the last has no price.
QList<AIModelInfo> catalogue() {
    return {model("google/gemini-3-flash", "Gemini 3 Flash", true, 0.0000003),
            model("openai/gpt-5", "GPT-5", true, 0.00000125),
            model("mistralai/mistral-small", "Mistral Small", false, 0.0000001),
            model("anthropic/claude-sonnet-4.5", "Claude Sonnet 4.5", true, 0.000003),
            model("meta/llama-text", "Llama Text", false)};
}

// A window holding one picker, shown as a user sees it; every refresh answers from `answer`.
struct Scene {
    QWidget window;
    // A child of window, which deletes it; the destructor must not do so too.
    SearchableModelDropdownView* picker;
    // Looked up afresh at each fetch, so a test can swap it between refreshes.
    std::function<QCoro::Task<QList<AIModelInfo>>(AIProviderID)> answer;
    QStringList chosen;
    // An unset entry records that the picker went back to the default effort.
    QList<std::optional<E>> efforts;
    int fetches = 0;

    explicit Scene(AIProviderID provider = AIProviderID::openrouter, const QString& selected = {}) {
        answer = [](AIProviderID) -> QCoro::Task<QList<AIModelInfo>> { co_return catalogue(); };
        // Made for a provider that refreshes nothing on its own, so that no refresh leaves this computer;
        // the provider under test is set once the fake answers are in place.
        picker = new SearchableModelDropdownView(AIProviderID::openrouter, selected, true, 300, &window);
        // The callbacks hold this, so a Scene has to stay where it was built.
        picker->setModelFetcher([this](AIProviderID p) {
            ++fetches;
            return answer(p);
        });
        // Done before the two recording callbacks are attached, so nothing reported during setup
        // ends up in chosen or efforts.
        picker->setProvider(provider);
        picker->onModelSelected = [this](const QString& id) { chosen << id; };
        picker->onEffortSelected = [this](std::optional<E> e) { efforts << e; };
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(picker);
        layout->addStretch(1);
        window.resize(340, 120);
        window.show();
        settle();
    }
    // Members are destroyed in reverse order, so the recording lists and the answer are gone
    // before window deletes the picker. Closing the popover here lets its close handling run while
    // they still exist.
    ~Scene() {
        if (picker->popover())
            picker->popover()->close();
    }
    // Handling one event can post further ones, hence several passes. This does not wait for
    // timers, so a fetch that sleeps needs one of the GF_TRY macros.
    static void settle() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    // Clicks the drop-down as a mouse does, and waits for the popover and its first refresh.
    ModelPickerPopoverViewController* open() {
        QTest::mouseClick(picker->dropdownControl(), Qt::LeftButton);
        settle();
        return picker->popoverController();
    }
    // Valid only after open, since the native window does not exist before the popover is shown.
    // Keys sent to the window, not to a widget, go through focus handling as real ones do.
    QWindow* popoverWindow() const { return picker->popover()->windowHandle(); }
    void key(Qt::Key k) {
        QTest::keyClick(popoverWindow(), k);
        settle();
    }
    void type(const QString& text) {
        // Adds to whatever the search field already holds; it does not clear it first.
        QTest::keyClicks(picker->popoverController()->searchField(), text);
        settle();
    }
};

// Flattens the list for comparison: a model becomes its id, a custom entry gets the prefix
// "custom:", and whatever is left is shown as a header with "#".
QStringList rows(const ModelPickerPopoverViewController* c) {
    QStringList list;
    for (const ModelListItem& it : c->items())
        list << (it.kind == ModelListItem::Kind::model    ? it.model.id
                 : it.kind == ModelListItem::Kind::custom ? QStringLiteral("custom:") + it.title
                                                          : QStringLiteral("#") + it.title);
    return list;
}

void clearFavorites() {
    // Toggling an id that is already a favourite removes it. Other providers' favourites are left
    // alone.
    for (const QString& id : ModelService::shared().favoriteModelIDs(AIProviderID::openrouter))
        ModelService::shared().toggleFavorite(id, AIProviderID::openrouter);
}
} // namespace

TEST(ModelPicker, OpensFiltersAndChoosesFromTheKeyboard) {
    clearFavorites();
    ModelService::shared().toggleFavorite("openai/gpt-5", AIProviderID::openrouter);
    Scene s;
    EXPECT_EQ(s.picker->dropdownControl()->modelTitle(), "Select model…");
    ModelPickerPopoverViewController* c = s.open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(s.fetches, 1); // opening refreshes in the background
    EXPECT_TRUE(s.picker->dropdownControl()->isOpen());
    // The favourite is moved to the top and not repeated under the second header.
    EXPECT_EQ(rows(c), (QStringList{"#★ FAVORITES", "openai/gpt-5", "#ALL MODELS", "google/gemini-3-flash",
                                    "mistralai/mistral-small", "anthropic/claude-sonnet-4.5", "meta/llama-text"}));
    EXPECT_EQ(c->countLabel()->text(), "5 models (1 favorites)");
    EXPECT_EQ(QApplication::focusWidget(), c->searchField());

    // Down from nothing skips the leading header; Up onto a header moves forward again.
    s.key(Qt::Key_Down);
    EXPECT_EQ(c->selectedRow(), 1);
    s.key(Qt::Key_Down);
    // Rows 0 and 2 are headers. Down from row 1 lands on 2 and goes on to 3; Up from 3 lands on 2
    // and is turned back to 3.
    EXPECT_EQ(c->selectedRow(), 3);
    s.key(Qt::Key_Up);
    EXPECT_EQ(c->selectedRow(), 3);

    // The blank matches the display name, as the id has a hyphen there. The text is not itself a
    // known id, so the custom entry is offered as well.
    s.type("sonnet 4.5");
    EXPECT_EQ(rows(c), (QStringList{"anthropic/claude-sonnet-4.5", "#CUSTOM", "custom:sonnet 4.5"}));
    // The counts follow the search: the favourite GPT-5 is filtered out, and the custom entry is
    // not counted as a model.
    EXPECT_EQ(c->countLabel()->text(), "1 models (0 favorites)");
    // Typing has reset the selection, so a single Down reaches row 0, which is a model now that
    // the list has no leading header.
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.chosen, QStringList{"anthropic/claude-sonnet-4.5"});
    EXPECT_FALSE(s.picker->popover()->isShown());
    EXPECT_FALSE(s.picker->dropdownControl()->isOpen());
    // The button shows the name, while the tooltip keeps the exact id.
    EXPECT_EQ(s.picker->dropdownControl()->modelTitle(), "Claude Sonnet 4.5");
    EXPECT_EQ(s.picker->dropdownControl()->toolTip(), "anthropic/claude-sonnet-4.5");
}

TEST(ModelPicker, VisionFilterCustomIdsAndEscape) {
    clearFavorites();
    Scene s;
    ModelPickerPopoverViewController* c = s.open();
    QTest::mouseClick(c->visionFilterButton(), Qt::LeftButton);
    Scene::settle();
    EXPECT_EQ(c->countLabel()->text(), "3 models (0 favorites)");
    // The star toggles a favourite in place, without choosing the row.
    const QRect first = c->tableView()->visualRect(c->tableView()->model()->index(0, 0));
    // The rectangle is in viewport coordinates, so the click goes to the viewport. Twelve pixels
    // from the left edge falls on the star, whereas the centre of the row would choose the model.
    QTest::mouseClick(c->tableView()->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 12, first.center().y()));
    Scene::settle();
    EXPECT_TRUE(s.chosen.isEmpty());
    EXPECT_EQ(ModelService::shared().favoriteModelIDs(AIProviderID::openrouter), QStringList{"google/gemini-3-flash"});
    // With no favourites the list had no headers at all; the first one makes the grouping appear
    // at once.
    EXPECT_EQ(rows(c).first(), "#★ FAVORITES");

    // An id typed in another letter case is known: no custom entry; Return with no selected row takes the text.
    s.type("OPENAI/GPT-5");
    EXPECT_FALSE(rows(c).contains("#CUSTOM"));
    s.key(Qt::Key_Return);
    // The text is passed on exactly as typed, not changed to the catalogue's spelling.
    EXPECT_EQ(s.chosen, QStringList{"OPENAI/GPT-5"});

    // With vision required, models without it cannot be chosen and the eye is locked on.
    s.picker->setRequiresVisionCapableModel(true);
    // The controller is fetched again on reopening, so the test does not rely on the old pointer.
    c = s.open();
    EXPECT_TRUE(c->visionOnly());
    EXPECT_FALSE(c->visionFilterButton()->isEnabled());
    s.type("meta/llama-text");
    // The typed id belongs to a known model that cannot read images. It must not slip back in as a
    // custom entry, so there are no rows at all.
    EXPECT_TRUE(rows(c).isEmpty());
    EXPECT_TRUE(c->emptyLabel()->isVisible());
    // Just the new text is quoted, so reopening has emptied the search field of the previous id.
    EXPECT_EQ(c->emptyLabel()->text(), "No models match “meta/llama-text”.");
    s.key(Qt::Key_Return);
    // Still the one choice made earlier: Return was refused, and the popover stays open so that
    // another model can be picked.
    EXPECT_EQ(s.chosen.size(), 1);
    EXPECT_TRUE(s.picker->popover()->isShown());
    s.key(Qt::Key_Escape);
    EXPECT_FALSE(s.picker->popover()->isShown());
    EXPECT_EQ(s.chosen.size(), 1);
}

TEST(ModelPicker, ClickingARowChoosesIt) {
    clearFavorites();
    Scene s;
    ModelPickerPopoverViewController* c = s.open();
    // Without favourites there is no header, so index 2 is the third catalogue entry.
    const QRect third = c->tableView()->visualRect(c->tableView()->model()->index(2, 0));
    QTest::mouseClick(c->tableView()->viewport(), Qt::LeftButton, {}, third.center());
    Scene::settle();
    EXPECT_EQ(s.chosen, QStringList{"mistralai/mistral-small"});
}

TEST(ModelPicker, ChoosingAnEffort) {
    clearFavorites();
    // The catalogue gives this model no effort list, so the offered efforts have to be derived
    // from its id.
    Scene s(AIProviderID::openrouter, QStringLiteral("openai/gpt-5"));
    ModelPickerPopoverViewController* c = s.open();
    ASSERT_TRUE(c->effortStrip()->isVisible());
    QStringList titles;
    for (QAbstractButton* b : c->effortStrip()->findChildren<QAbstractButton*>())
        titles << b->text();
    EXPECT_EQ(titles, (QStringList{"Default", "Minimal", "Low", "Medium", "High"}));
    // Found by object name, which is the prefix "effort:" followed by the button's title.
    auto* high = c->effortStrip()->findChild<QAbstractButton*>("effort:High");
    QTest::mouseClick(high, Qt::LeftButton);
    Scene::settle();
    // Comparing the whole list also proves that one click is reported exactly once.
    EXPECT_EQ(s.efforts, (QList<std::optional<E>>{E::high}));
    EXPECT_EQ(s.picker->selectedEffort(), E::high);
    EXPECT_EQ(s.picker->dropdownControl()->displayedText(), "GPT-5 · High");
    EXPECT_TRUE(s.picker->popover()->isShown()); // an effort does not close the list

    // A model without efforts drops the effort it cannot take.
    s.type("mistral small");
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Return);
    // The picker reports the reset through the same callback, so its owner does not go on holding
    // High for a model that lacks it.
    EXPECT_EQ(s.efforts.last(), std::nullopt);
    EXPECT_EQ(s.picker->dropdownControl()->displayedText(), "Mistral Small");
    // And its popover offers none.
    c = s.open();
    EXPECT_FALSE(c->effortStrip()->isVisible());
}

TEST(ModelPicker, EmptyAndErrorStates) {
    Scene s(AIProviderID::glintframe);
    // A fresh installation has no cloud models; the automatic refresh answers with none either.
    s.answer = [](AIProviderID) -> QCoro::Task<QList<AIModelInfo>> { co_return QList<AIModelInfo>{}; };
    ModelPickerPopoverViewController* c = s.open();
    EXPECT_TRUE(c->items().isEmpty());
    EXPECT_TRUE(c->emptyLabel()->isVisible());
    EXPECT_TRUE(c->emptyLabel()->text().startsWith("No models from ")) << c->emptyLabel()->text().toStdString();
    EXPECT_EQ(c->countLabel()->text(), "0 models (0 favorites)");

    s.answer = [](AIProviderID) -> QCoro::Task<QList<AIModelInfo>> {
        // The short sleep suspends the task, which keeps the picker loading after the click
        // returns. An error thrown at once could be over before the loading state is checked.
        co_await QCoro::sleepFor(1ms);
        throw UserFacingError(QStringLiteral("Could not reach api.glintframe.app: Connection refused"));
    };
    QTest::mouseClick(c->refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(s.picker->isLoading());
    EXPECT_TRUE(s.picker->spinner()->isVisible());
    GF_TRY_VERIFY(!s.picker->isLoading());
    EXPECT_TRUE(c->errorLabel()->isVisible());
    EXPECT_EQ(c->errorLabel()->text().toStdString(),
              "Couldn’t refresh: Could not reach api.glintframe.app: Connection refused");
    // The spinner and the refresh button take turns: one is visible while loading, the other
    // afterwards.
    EXPECT_FALSE(s.picker->spinner()->isVisible());
    EXPECT_TRUE(s.picker->refreshButton()->isVisible());

    // A search that matches nothing offers the typed id instead of a blank list.
    s.type("zzz");
    // The failed refresh leaves no models to match, so the custom entry is the whole list and
    // takes the place of the empty label.
    EXPECT_EQ(rows(c), (QStringList{"#CUSTOM", "custom:zzz"}));
    EXPECT_FALSE(c->emptyLabel()->isVisible());
    // A later good refresh clears the error and fills the list.
    s.answer = [](AIProviderID) -> QCoro::Task<QList<AIModelInfo>> {
        co_return QList<AIModelInfo>{{"glintframe/zzz-1", "ZZZ One", "glintframe", true}};
    };
    QTest::mouseClick(c->refreshButton(), Qt::LeftButton);
    GF_TRY_VERIFY(!s.picker->isLoading());
    EXPECT_FALSE(c->errorLabel()->isVisible());
    EXPECT_FALSE(c->emptyLabel()->isVisible());
    // The search text "zzz" is still in place and matches the new id, so the model now comes ahead
    // of the custom entry.
    EXPECT_EQ(rows(c).first(), "glintframe/zzz-1"); // rebuilt in place, search kept
}

TEST(ModelPicker, ARefreshThatEndsAfterAProviderSwitchIsDropped) {
    Scene s(AIProviderID::openai);
    QList<AIProviderID> asked;
    // The captures of a coroutine lambda stay in the closure held by s.answer and are not copied
    // into the coroutine. So asked is used before the first suspension, and answer is not replaced
    // while a fetch sleeps.
    s.answer = [&asked](AIProviderID p) -> QCoro::Task<QList<AIModelInfo>> {
        asked << p;
        if (p == AIProviderID::openai) {
            // Long enough for the provider to be switched while this fetch is still waiting.
            co_await QCoro::sleepFor(150ms);
            co_return QList<AIModelInfo>{{"gpt-stale", "Stale", "openai", true}};
        }
        co_return QList<AIModelInfo>{{"llava", "llava", "ollama", true}};
    };
    s.picker->refresh(true);
    s.picker->setProvider(AIProviderID::ollama);
    // The switch must not end the loading state, because the new provider's list is still to come.
    EXPECT_TRUE(s.picker->isLoading());
    GF_TRY_COMPARE(asked.size(), 2);
    GF_TRY_VERIFY(!s.picker->isLoading());
    // Both providers were really asked, in this order, so the single llava entry below is not the
    // result of a first fetch that never began.
    EXPECT_EQ(asked, (QList<AIProviderID>{AIProviderID::openai, AIProviderID::ollama}));
    ASSERT_EQ(s.picker->availableModels().size(), 1);
    EXPECT_EQ(s.picker->availableModels().first().id, "llava");
}

// The popover with a long list, light and dark, written next to the test program for a person to look at.
TEST(ModelPicker, PicturesOfALongList) {
    clearFavorites();
    QList<AIModelInfo> many;
    // The remainders mix the rows: every third model cannot read images and every fourth has no
    // price. Model 7 costs 0.00000175 for the prompt and 0.000007 for the completion.
    for (int i = 1; i <= 60; ++i) {
        AIModelInfo m{QStringLiteral("vendor/model-%1").arg(i), QStringLiteral("Model %1 Instruct").arg(i),
                      QStringLiteral("openrouter"), i % 3 != 0};
        if (i % 4 != 0) {
            m.promptPrice = 0.00000025 * i;
            m.completionPrice = 0.000001 * i;
        }
        many << m;
    }
    many[0].name = QStringLiteral("A model with a rather long name that does not fit the row");
    ModelService::shared().toggleFavorite("vendor/model-7", AIProviderID::openrouter);
    ModelService::shared().toggleFavorite("vendor/model-2", AIProviderID::openrouter);
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/pictures"));
    // Creates the pictures directory itself, along with any missing parents; saving an image would
    // not create it.
    dir.mkpath(QStringLiteral("."));
    for (const bool dark : {false, true}) {
        // Set before the Scene is built, so the widgets are created under the appearance being
        // drawn.
        ScopedAppearance appearance(dark);
        Scene s(AIProviderID::openrouter, QStringLiteral("vendor/model-2"));
        s.answer = [many](AIProviderID) -> QCoro::Task<QList<AIModelInfo>> { co_return many; };
        ModelPickerPopoverViewController* c = s.open();
        ASSERT_NE(c, nullptr);
        // Two headers and two favourites take rows 0 to 3, so row 4 is the first ordinary model,
        // the one with the overlong name.
        c->selectFirstSelectableRow(4);
        Scene::settle();
        PopoverWindow* popover = s.picker->popover();
        // Two image pixels for each logical one, so the reads below double their coordinates.
        QImage image(popover->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // The render call draws without the window background flag, so this fill supplies the
        // colour behind the popover.
        image.fill(dark ? QColor(30, 30, 34) : QColor(236, 236, 240));
        popover->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString name = QStringLiteral("model-picker-%1.png").arg(dark ? "dark" : "light");
        ASSERT_TRUE(image.save(dir.filePath(name)));
        // The list fills its area: the bottom of the table holds drawn rows, not blank background.
        const int listBottom = c->tableView()->mapTo(popover, QPoint(0, c->tableView()->height() - 10)).y();
        // Reads every third pixel of one line, 10 logical pixels above the table's lower edge.
        // Blank background would give very few colours, while the smoothed edges of text give
        // many.
        QSet<QRgb> colours;
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, listBottom * 2));
        EXPECT_GT(colours.size(), 4) << name.toStdString();
        // Names are drawn in the appearance's label colour: dark ink on light, light ink on dark.
        const QRect firstName = c->tableView()->visualRect(c->tableView()->model()->index(1, 0));
        // Row 0 is the favourites header, so index 1 is the first model. Its rectangle is relative
        // to the viewport and must be mapped to the popover that was drawn.
        const QPoint origin = c->tableView()->viewport()->mapTo(popover, firstName.topLeft());
        int darkest = 255, lightest = 0;
        // Covers a patch 14 by 108 logical pixels inside the row, starting to the right of the
        // star so that its colour does not count.
        for (int y = origin.y() + 4; y < origin.y() + 18; ++y)
            for (int x = origin.x() + 32; x < origin.x() + 140; ++x) {
                const int gray = qGray(image.pixel(2 * x, 2 * y));
                darkest = std::min(darkest, gray);
                lightest = std::max(lightest, gray);
            }
        // Each appearance is tested at the extreme its background cannot supply: the dark fill is
        // near gray 30, so a value above 200 must come from the text, and the reverse holds for
        // light.
        if (dark)
            EXPECT_GT(lightest, 200) << name.toStdString();
        else
            EXPECT_LT(darkest, 60) << name.toStdString();
        EXPECT_EQ(c->countLabel()->text(), "60 models (2 favorites)");
    }
}
