/*
 * Drives the actions pane with simulated clicks and keys and checks that widgets and store agree
 * afterwards. The fixture's store starts with five actions, and make() builds the pane on it. Data
 * runs both ways: an edit in the pane is written to the store, and an update of the store reloads
 * the pane. In the prompt editor a variable is a chip, one U+FFFC character in the document, while
 * the stored prompt holds its text. Caret positions therefore count {ocr} as 1, but the stored
 * string counts it as 5.
 */
#include "SettingsTestSupport.h"
#include "ai/actions/PromptVariableToken.h"
#include "ai/providers/models/SearchableModelDropdownView.h"
#include "settings/ActionIconPicker.h"
#include "settings/ActionListRows.h"
#include "settings/PromptTextEdit.h"
#include "settings/PromptVariableFloatButton.h"
#include "support/Eventually.h"
#include "ui/PopoverWindow.h"
#include "ui/SettingsCardBox.h"
#include "ui/SettingsIconBadge.h"
#include "ui/SystemLabel.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

// Five actions plus these four make nine, so the one added by the button gets index 9 and falls
// outside the rows that have a number shortcut.
TEST(AIActionsSettingsView, AddWithNineOpensATenthWithoutDigit) {
    ActionsPaneFixture f;
    for (int i = 0; i < 4; ++i)
        f.store.add(plainAction(QStringLiteral("x%1").arg(i), QStringLiteral("X")));
    AIActionsSettingsView& pane = f.make();
    ASSERT_EQ(pane.actions().size(), 9);
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    ASSERT_EQ(f.store.actions().size(), 10);
    EXPECT_TRUE(pane.isShowingDetail());
    EXPECT_EQ(pane.selectedIndex(), 9);
    EXPECT_EQ(pane.shortcutHintLabel()->text(), "No number shortcut. Drag into the top 9 to add one.");
    EXPECT_FALSE(ActionRows::pillText(10));
    // Ten rows of 48 pixels and the nine gaps of 2 between them: 498.
    EXPECT_EQ(pane.listView()->height(), 10 * 48 + 9 * 2);
    EXPECT_EQ(AIActionsSettingsView::shortcutHintText(3), "Press 3 after capturing to run this action");
}

// The navigation title exists only while the detail page is shown, and it follows changes of the
// store without the action being opened again.
TEST(AIActionsSettingsView, AChangeMadeElsewhereReloadsAndTitleTable) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    AIAction first = f.store.actions()[0];
    first.name = QStringLiteral("Renamed elsewhere");
    f.store.update(first);
    EXPECT_EQ(pane.actions()[0].name, "Renamed elsewhere");

    EXPECT_FALSE(pane.detailNavigationTitle());
    pane.showDetailPage();
    struct Case {
        QString name;
        QString title;
    };
    // Spaces and tabs are trimmed for the title, and a name with nothing left falls back to
    // "Untitled Action".
    for (const Case& c : QList<Case>{{" \tPadded\t ", "Padded"}, {"   ", "Untitled Action"}, {"", "Untitled Action"}}) {
        first.name = c.name;
        f.store.update(first);
        EXPECT_EQ(pane.detailNavigationTitle(), c.title) << c.name.toStdString();
    }
    pane.returnToList();
    EXPECT_FALSE(pane.detailNavigationTitle());
}

TEST(AIActionsSettingsView, DeletingEverythingLeavesAnEmptyListPage) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    pane.showDetailPage();
    // Each click deletes the selected action, so the loop ends only if the pane selects a
    // remaining one after every deletion.
    while (!f.store.actions().isEmpty())
        QTest::mouseClick(pane.deleteButton(), Qt::LeftButton);
    EXPECT_FALSE(pane.isShowingDetail());
    // An empty list keeps the height of one row.
    EXPECT_EQ(pane.listView()->height(), 48);
    EXPECT_FALSE(pane.deleteButton()->isEnabled());
}

TEST(AIActionsSettingsView, ProviderPopUpTable) {
    ActionsPaneFixture f;
    f.secrets.items.insert("openrouter_key", "sk-or");
    AIAction stored = plainAction("a", "A");
    stored.provider = QStringLiteral("anthropic");
    f.store.add(stored);
    AIActionsSettingsView& pane = f.make();
    QComboBox* popUp = pane.providerPopUp();
    // Reads the pop-up as text. Qt marks a combo box separator by its accessible description, and
    // it counts as a row of its own, shown here as a dash.
    auto items = [popUp] {
        QStringList list;
        for (int i = 0; i < popUp->count(); ++i)
            list << (popUp->itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator" ? "—"
                                                                                                 : popUp->itemText(i));
        return list;
    };
    auto selectAt = [&](int row) {
        QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {},
                          pane.listView()->visualRect(pane.listModel()->index(row)).center());
    };
    selectAt(5);
    // Ollama cannot answer yet: it is not offered, and an action that names it says so.
    EXPECT_EQ(items(),
              (QStringList{"Default Provider (Glintframe Cloud)", "—", "OpenRouter", "Anthropic (Not Configured)"}));
    // Row 0 is the default, 1 the separator, 2 OpenRouter and 3 the action's own provider, which
    // has no key.
    EXPECT_EQ(popUp->currentIndex(), 3);
    auto* model = qobject_cast<QStandardItemModel*>(popUp->model());
    ASSERT_TRUE(model->item(3));
    // The row shows what is stored but cannot be picked again.
    EXPECT_FALSE(model->item(3)->isEnabled());

    stored.provider = QStringLiteral("ollama");
    f.store.update(stored);
    EXPECT_EQ(popUp->itemText(popUp->count() - 1), "Ollama (Local) (Cannot Answer Yet)");

    // No OpenAI key is stored either, yet the label says "Disabled": being switched off comes
    // before being unconfigured.
    AIProviders::setEnabled(AIProviderID::openai, false);
    stored.provider = QStringLiteral("openai");
    f.store.update(stored);
    EXPECT_EQ(popUp->itemText(popUp->count() - 1), "OpenAI (Disabled)");

    stored.provider = QStringLiteral("no-such-provider");
    f.store.update(stored);
    // An unknown provider selects the default row and adds none of its own, which leaves default,
    // separator and OpenRouter.
    EXPECT_EQ(popUp->currentIndex(), 0);
    EXPECT_EQ(popUp->count(), 3);
    // The unknown text stays stored.
    EXPECT_EQ(f.store.actions()[5].provider, "no-such-provider");

    pane.selectProviderByRawValue(QStringLiteral("openrouter"));
    EXPECT_EQ(f.store.actions()[5].provider, "openrouter");
}

// The store gets the trimmed name while the field keeps what was typed. If the pane wrote the
// stored name back into the field, the leading space, the caret and the undo history would be
// lost.
TEST(AIActionsSettingsView, NameEditsStoreTrimmedAndNeverRebuildThePage) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    pane.show();
    pane.showDetailPage();
    QLineEdit* name = pane.nameField();
    name->setFocus();
    // With everything selected, the first key replaces the old name.
    name->selectAll();
    QTest::keyClicks(name, " Hi");
    EXPECT_EQ(f.store.actions()[0].name, "Hi");
    EXPECT_EQ(name->text(), " Hi");
    EXPECT_EQ(name->cursorPosition(), 3);
    EXPECT_EQ(pane.detailNavigationTitle(), "Hi");
    // QLineEdit drops its undo history on setText, so this shows that the field was not filled
    // again.
    EXPECT_TRUE(name->isUndoAvailable());

    PromptTextEdit* prompt = pane.promptTextView();
    prompt->setFocus();
    QTextCursor end = prompt->textCursor();
    // Two letters typed at position 5 leave the caret at 7. No chip comes before them, so mid(5,
    // 2) finds them at the same place in the stored prompt.
    end.setPosition(5);
    prompt->setTextCursor(end);
    QTest::keyClicks(prompt, "XY");
    EXPECT_EQ(prompt->textCursor().position(), 7);
    EXPECT_TRUE(prompt->document()->isUndoAvailable());
    EXPECT_EQ(f.store.actions()[0].prompt, prompt->plainPrompt());
    EXPECT_EQ(f.store.actions()[0].prompt.mid(5, 2), "XY");
}

// Renaming a cloud action letter by letter asks for its model list no more often than opening it did:
// the row title follows in place and the page is not rebuilt per keystroke.
TEST(AIActionsSettingsView, TypingANameSendsNoModelRequestPerKeystroke) {
    ActionsPaneFixture f;
    f.secrets.items.insert("glintframe_cloud_session", "tok");
    ASSERT_FALSE(f.store.actions().isEmpty());
    AIAction action = f.store.actions()[0];
    action.provider = QStringLiteral("glintframe");
    // Stored before make(), so the pane is built with the cloud action already in place.
    f.store.update(action);
    AIActionsSettingsView& pane = f.make();
    int requests = 0;
    pane.modelDropdownView()->setModelFetcher([&requests](AIProviderID) -> QCoro::Task<QList<AIModelInfo>> {
        ++requests;
        co_return QList<AIModelInfo>{};
    });
    // The list the page asked for while it was built (before the counting fetcher) has to end first.
    GF_TRY_VERIFY(!pane.modelDropdownView()->isLoading());
    pane.show();
    QTest::mouseClick(pane.listView()->viewport(), Qt::LeftButton, {},
                      pane.listView()->visualRect(pane.listModel()->index(0)).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests >= 1; }, 30000)) << "the detail asked for no models";
    // Opening the page may take more than one request, so the count reached here is the baseline
    // for the typing, not a fixed number.
    const int opened = requests;
    EXPECT_GE(opened, 1);
    QLineEdit* name = pane.nameField();
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Translate!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.store.actions()[0].name == "Translate!"; }, 30000));
    EXPECT_EQ(pane.detailNavigationTitle(), "Translate!");
    EXPECT_EQ(pane.listModel()->index(0).data().toString(), "Translate!");
    EXPECT_EQ(requests, opened);
    // The caret stands after all ten characters, as it would not if the field had been rebuilt on
    // the way.
    EXPECT_EQ(name->cursorPosition(), 10);
}

// Ctrl+Z and Ctrl+Shift+Z walk the user's own edits, a typed variable's chip included: undoing a chip
// gives the typed variable back as text (and it stays text), the steps before it can still be undone,
// and redo brings the chip back. The caret stays where the edit was.
TEST(AIActionsSettingsView, UndoAndRedoWalkTheEditsAcrossChips) {
    ActionsPaneFixture f;
    PromptTextEdit* prompt = f.promptReadyForTyping();
    // The table starts from an empty prompt; its caret positions count from there.
    QTest::keyClick(prompt, Qt::Key_Delete);
    struct Step {
        const char* what;
        QString keys; // typed text, or "undo" / "redo"
        QString stored;
        // A position in the document: "See " and a chip give 5, the same variable as plain text
        // gives 9.
        int caret;
    };
    // Undoing a chip leaves the stored prompt as it was, so only the caret, 9 instead of 5, tells
    // the typed text from the chip. The next undo removes all nine typed characters in one step.
    // In the last row the variable is plain text again after two undos; typing "!" turns it back
    // into a chip, which puts the caret at 4 + 1 + 1 = 6.
    const QList<Step> steps = {
        {"typed", "See {ocr", "See {ocr", 8},
        {"brace makes a chip", "}", "See {ocr}", 5},
        {"more text", " now", "See {ocr} now", 9},
        {"undo the text", "undo", "See {ocr}", 5},
        {"undo the chip: the typed variable", "undo", "See {ocr}", 9},
        {"undo the typing before the chip", "undo", "", 0},
        {"redo the typing", "redo", "See {ocr}", 9},
        {"redo the chip", "redo", "See {ocr}", 5},
        {"redo the text", "redo", "See {ocr} now", 9},
        {"undo twice", "undo", "See {ocr}", 5},
        {"", "undo", "See {ocr}", 9},
        {"a new edit converts again", "!", "See {ocr}!", 6},
    };
    // Each step works on the state and the undo history left by the one before, so the rows cannot
    // be reordered or run alone.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + s.keys.toStdString());
        if (s.keys == "undo")
            QTest::keyClick(prompt, Qt::Key_Z, Qt::ControlModifier);
        else if (s.keys == "redo")
            QTest::keyClick(prompt, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        else
            QTest::keyClicks(prompt, s.keys);
        EXPECT_EQ(prompt->plainPrompt().toStdString(), s.stored.toStdString());
        // The store has to follow undo and redo as well as typing.
        EXPECT_EQ(f.store.actions()[0].prompt.toStdString(), s.stored.toStdString());
        EXPECT_EQ(prompt->textCursor().position(), s.caret);
    }
}

TEST(AIActionsSettingsView, PastingManyVariablesConvertsAllAndStoresOnce) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    // Extracted text is the input that goes with {ocr}; choosing the full screenshot strips it
    // from the prompt.
    pane.setInputChoice(true);
    PromptTextEdit* prompt = pane.promptTextView();
    prompt->selectAll();
    // Read after the switch of input, so that a change posted by the switch is not counted as part
    // of the paste.
    const int before = f.posts;
    QGuiApplication::clipboard()->setText(QStringLiteral("{ocr}").repeated(5000));
    prompt->paste();
    // characterCount includes the final paragraph separator, hence the minus 1: 25,000 pasted
    // characters become 5,000 chips.
    EXPECT_EQ(prompt->document()->characterCount() - 1, 5000);
    EXPECT_EQ(f.store.actions()[0].prompt, QStringLiteral("{ocr}").repeated(5000));
    // One post for the whole paste, not one for each chip.
    EXPECT_EQ(f.posts - before, 1);
}

TEST(AIActionsSettingsView, ChipsCopyAsVariablesAndPasteBackAsChips) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    pane.setInputChoice(true);
    PromptTextEdit* prompt = pane.promptTextView();
    // The spelling {OCR} is accepted, but a chip always reads back as {ocr}.
    prompt->setPrompt(QStringLiteral("Fix {OCR} now"));
    prompt->selectAll();
    prompt->copy();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), "Fix {ocr} now");
    // The placeholder character must not reach other applications; they get the variable's text.
    EXPECT_FALSE(copied->text().contains(QChar::ObjectReplacementCharacter));
    EXPECT_EQ(copied->data(PromptTextEdit::promptMimeType), "Fix {ocr} now");

    // Moving to the end drops the selection, so the paste appends instead of replacing.
    prompt->moveCursor(QTextCursor::End);
    prompt->paste();
    EXPECT_EQ(prompt->plainPrompt(), "Fix {ocr} nowFix {ocr} now");
    int chips = 0;
    // The raw text holds one U+FFFC for each chip, so a variable pasted as plain text would not be
    // counted.
    for (QChar c : prompt->document()->toRawText())
        chips += c == QChar::ObjectReplacementCharacter;
    EXPECT_EQ(chips, 2);
}

// Checks the editor without a pane: setPrompt turns variables into chips and plainPrompt turns
// them back into text.
TEST(AIActionsSettingsView, TokenRoundTripTable) {
    PromptTextEdit edit;
    struct Case {
        QString stored;
        QString back;
        int chips;
    };
    // The emoji takes two UTF-16 units, so the chip after it starts at position 2; counting it as
    // one character would put the chip in the wrong place.
    const QList<Case> cases{
        {"Read {OCR} please", "Read {ocr} please", 1},
        {"{ocr}{text}", "{ocr}{text}", 2},
        {QStringLiteral("\U0001F600{text}"), QStringLiteral("\U0001F600{text}"), 1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        edit.setPrompt(c.stored);
        EXPECT_EQ(edit.plainPrompt(), c.back) << c.stored.toStdString();
        int chips = 0;
        for (QChar ch : edit.document()->toRawText())
            chips += ch == QChar::ObjectReplacementCharacter;
        EXPECT_EQ(chips, c.chips) << c.stored.toStdString();
    }
    struct Removal {
        QString text;
        QString cleaned;
    };
    // Removing a variable also removes the space it leaves over: "a {ocr} b" keeps one space and
    // "a {ocr}" none at its end. Where there was no space, none is added, so "a{ocr}b" becomes
    // "ab".
    for (const Removal& r : QList<Removal>{{"a {ocr} b", "a b"}, {"a {ocr}", "a"}, {"{ocr} b", "b"}, {"a{ocr}b", "ab"}})
        EXPECT_EQ(PromptVariableToken::removingPromptVariables(r.text), r.cleaned) << r.text.toStdString();
}

TEST(AIActionsSettingsView, InsertedTokenSpacingTable) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    pane.setInputChoice(true);
    PromptTextEdit* prompt = pane.promptTextView();
    struct Case {
        QString text;
        int caret;
        QString result;
    };
    // A space goes in front of the variable after a letter, but not at the start or after an
    // opening bracket. None is put before the closing bracket or the full stop that follows.
    const QList<Case> cases{
        {"", 0, "{ocr}"},
        {"Explain", 7, "Explain {ocr}"},
        {"Use ()", 5, "Use ({ocr})"},
        {"End.", 3, "End {ocr}."},
    };
    for (const Case& c : cases) {
        prompt->setPrompt(c.text);
        QTextCursor cursor = prompt->textCursor();
        // The caret is set after setPrompt, since it has to refer to the new text.
        cursor.setPosition(c.caret);
        prompt->setTextCursor(cursor);
        pane.insertPromptVariable(QStringLiteral("{ocr}"));
        EXPECT_EQ(prompt->plainPrompt(), c.result) << c.text.toStdString();
        EXPECT_EQ(f.store.actions()[0].prompt, c.result) << c.text.toStdString();
    }
}

TEST(AIActionsSettingsView, TypingAfterAChipStaysPlainAndFullScreenshotStripsChips) {
    ActionsPaneFixture f;
    PromptTextEdit* prompt = f.promptReadyForTyping();
    AIActionsSettingsView& pane = *f.pane;
    // Without its closing brace the variable is still plain text; the brace typed next makes the
    // chip.
    QTest::keyClicks(prompt, "See {ocr");
    EXPECT_EQ(prompt->document()->toRawText(), "See {ocr");
    QTest::keyClicks(prompt, "}");
    EXPECT_EQ(prompt->document()->toRawText(), QStringLiteral("See \uFFFC"));
    QTest::keyClicks(prompt, "ab");
    EXPECT_EQ(f.store.actions()[0].prompt, "See {ocr}ab");
    PromptVariableFloatButton* chip = pane.ocrVariableChip();
    ASSERT_TRUE(chip);
    // The button that inserts {ocr} is disabled while the prompt already contains it.
    EXPECT_FALSE(chip->isEnabled());
    EXPECT_EQ(chip->symbolName(), "checkmark");
    EXPECT_EQ(chip->toolTip(), "Screenshot context already added to prompt");

    pane.setInputChoice(false);
    // The space before the chip goes too: "See {ocr}ab" becomes "Seeab". The caret stood at 7 and
    // has to be brought back within the five characters left.
    EXPECT_EQ(f.store.actions()[0].prompt, "Seeab");
    EXPECT_LE(prompt->textCursor().position(), 5);
    // The button is hidden, not deleted, so the pointer taken above still holds.
    EXPECT_TRUE(chip->isHidden());
}

TEST(AIActionsSettingsView, ChoiceCardClickChoosesIt) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    pane.show();
    pane.showDetailPage();
    QWidget* card = pane.textScreenshotChoiceCard();
    // The layout has to run first, because the click position below depends on the card's height.
    QCoreApplication::processEvents();
    ASSERT_TRUE(card->isVisible()) << card->width() << "x" << card->height();
    // The click is sent to the card near its bottom left corner, not to the radio button, so the
    // card itself has to make the choice.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, card->height() - 6));
    EXPECT_TRUE(pane.textScreenshotRadio()->isChecked());
    EXPECT_TRUE(f.store.actions()[0].useVisionOCR);
}

TEST(AIActionsSettingsView, IconPickerStoresTheChosenSymbolAndCloses) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    pane.show();
    pane.showDetailPage();
    QCoreApplication::processEvents();
    QTest::mouseClick(pane.detailIconButton(), Qt::LeftButton);
    PopoverWindow* popover = pane.iconPopover();
    ASSERT_TRUE(popover);
    auto* picker = popover->findChild<ActionIconPickerView*>();
    ASSERT_TRUE(picker);
    // Cell 19 is the camera in the picker's order; the index has to change if symbols are inserted
    // before it.
    QTest::mouseClick(picker->cells()[19], Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(f.store.actions()[0].icon, "camera");
    EXPECT_EQ(pane.detailIconButton()->iconBadge()->symbol(), "camera");
    // Closing may delete the popover or only hide it, and it need not happen at once, so the check
    // waits and accepts either.
    GF_TRY_VERIFY(!pane.iconPopover() || !pane.iconPopover()->isVisible());
}

TEST(AIActionsSettingsView, ResetRestoresBuiltInsKeepingThePage) {
    ActionsPaneFixture f;
    // An action of the user's own, which the reset has to remove.
    f.store.add(plainAction("mine", "Mine"));
    AIActionsSettingsView& pane = f.make();
    pane.showDetailPage();
    QTest::mouseClick(pane.resetButton(), Qt::LeftButton);
    EXPECT_EQ(f.store.actions().size(), ActionEngine::builtInActions().size());
    // The reset replaces the list under an open detail page, which must stay open on the first
    // action.
    EXPECT_EQ(pane.selectedIndex(), 0);
    EXPECT_TRUE(pane.isShowingDetail());
}
