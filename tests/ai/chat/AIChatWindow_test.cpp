/*
 * Exercises the chat window as a user would, with key presses, mouse clicks and pastes, and reads
 * the result from its widgets, the conversation behind it and the store. Work such as decoding
 * pictures or reading the history runs off the window's thread, so many tests check twice: right
 * after the action, that only a placeholder or nothing is shown, and then with a waiting poll for
 * the finished result. The answer comes through the fixture's provider, as in the turn tests. The
 * tests of the chat manager put scoped services in place first, because the manager is shared by
 * the whole process.
 */
#include "AIChatTestFixture.h"

#include "ai/chat/AIChatAttachmentTrayView.h"
#include "ai/chat/AIChatComposerTextView.h"
#include "ai/chat/AIChatImagePreviewWindowController.h"
#include "ai/chat/AIChatManager.h"
#include "ai/chat/AIChatMessageImageViews.h"
#include "ai/chat/AIChatMessageView.h"
#include "ai/chat/AIChatModelPickerView.h"
#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatTranscriptView.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/chat/MarkdownStyler.h"
#include "platform/Clipboard.h"

#include "ScopedServices.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QToolButton>

namespace {
// Stands in for the shared clipboard and keeps the last entries written, so a copy can be examined
// without the desktop's clipboard.
class RecordingClipboard final : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>& e) override { entries = e; }
    // Stored as a single text/plain entry, so that both ways of writing can be read from the same
    // list.
    void setText(const QString& text) override { entries = {{QStringLiteral("text/plain"), text.toUtf8()}}; }
    QList<ClipboardEntry> entries;
};

// Holds one of each thing the test looks for: a heading, bold text, a list, a code block, and
// three links of which only the first is a web address.
const char* kMarkdown = "# Heading\n\nSome **bold** text.\n\n- first\n- second\n\n```cpp\nint x = 1;\n```\n\n"
                        "[site](https://example.com) [file](file:///etc/passwd) [js](javascript:alert(1))";

void typeInto(QWidget* widget, const QString& text) {
    QTest::keyClicks(widget, text);
}
} // namespace

class AIChatWindowFixture : public AIChatFixture {
public:
    // Without a context the fixture's default one is used. The window is shown and settled before
    // it is returned, so that sizes and visibility can be read straight away.
    std::unique_ptr<AIChatWindowController> makeWindow(std::optional<AIChatContext> c = std::nullopt) {
        auto window = std::make_unique<AIChatWindowController>(c ? *c : context(), store());
        // Both confirmations answer yes by themselves, as a test has nobody to answer a dialog.
        window->conversation()->confirmDeletion = [](const QString&, const QString&, const QString&) { return true; };
        window->conversation()->confirmClearHistory = [] { return true; };
        window->resize(1040, 720);
        window->show();
        settle();
        return window;
    }
};

// Follows a Markdown answer from the typed question through the streamed pieces to the laid-out
// document.
TEST_F(AIChatWindowFixture, MarkdownStreamsIntoTheWindowWithLinksShut) {
    auto window = makeWindow();
    typeInto(window->composer(), QStringLiteral("Explain"));
    QTest::keyClick(window->composer(), Qt::Key_Return);
    settle();
    ASSERT_EQ(provider->requests.size(), 1);
    // While the answer streams the same button stops it; at the end of the test it sends again.
    EXPECT_EQ(window->submitButton()->toolTip(), QStringLiteral("Stop response"));
    const QString markdown = QString::fromUtf8(kMarkdown);
    // Pieces of 7 characters cut through the markup: the first three are "# Headi", "ng", two
    // newlines and "Som", then "e **bol". The closing stars of the bold text thus come in a later
    // piece than the opening ones.
    for (int i = 0; i < markdown.size(); i += 7)
        provider->writer().yield(AIStreamEvent::makeText(markdown.mid(i, 7)));
    provider->writer().finish();
    settle();
    // Layout may still be waiting for its turn, so it is forced before the document is read.
    window->transcript()->flushPendingLayout();

    ASSERT_EQ(window->transcript()->rowCount(), 2);
    // Row 0 is the question, row 1 the answer.
    QTextDocument* document = window->transcript()->document(1);
    ASSERT_TRUE(document);
    const MarkdownStyle style = makeChatMarkdownStyler().style();
    bool heading = false;
    QStringList anchors;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The marker "# " must be gone from the text, and the size must be that of the first
        // heading level.
        if (block.text() == QStringLiteral("Heading"))
            heading = block.begin().fragment().charFormat().font().pointSizeF() == style.headingFonts[0].pointSizeF();
        // A link is a property of a text fragment, so the fragments of each block have to be
        // walked to find them.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                anchors.append(it.fragment().charFormat().anchorHref());
    }
    bool codeBlock = false;
    // A code block is laid out as a table, so its code is looked for in the first cell of the
    // tables in the document.
    for (QTextFrame* frame : document->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            codeBlock |= table->cellAt(0, 0).firstCursorPosition().block().text() == QStringLiteral("int x = 1;");
    EXPECT_TRUE(heading);
    EXPECT_TRUE(document->toPlainText().contains(QStringLiteral("•\tsecond")));
    EXPECT_TRUE(codeBlock);
    // Only the web link can open; file: and javascript: stay shut.
    ASSERT_EQ(anchors.size(), 3);
    // All three links stay marked as anchors in the document; it is isOpenableLink that keeps two
    // of them from opening.
    for (const QString& anchor : anchors)
        EXPECT_EQ(MarkdownStyler::isOpenableLink(QUrl(anchor)), anchor.startsWith(QStringLiteral("https:")))
            << anchor.toStdString();

    // The answer's action row: copy and regenerate on the latest answer once it is done.
    AIChatMessageView* answer = window->transcript()->liveView(1);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->actionsVisible());
    EXPECT_TRUE(answer->copyButton()->isVisible());
    EXPECT_TRUE(answer->regenerateButton()->isVisible());
    AIChatMessageView* question = window->transcript()->liveView(0);
    ASSERT_TRUE(question);
    // A question cannot be regenerated, only an answer.
    EXPECT_FALSE(question->regenerateButton()->isVisible());
    EXPECT_EQ(window->submitButton()->toolTip(), QStringLiteral("Send message"));
}

// Shows which buttons an answer offers: none while it streams, copy once it is done, and
// regenerate only on the latest one.
TEST_F(AIChatWindowFixture, ActionRowTable) {
    struct Row {
        const char* name;
        bool finish;
        bool latest; // the answer under test is the latest one
        bool copy;
        bool regenerate;
    };
    const QList<Row> rows{{"streaming", false, true, false, false},
                          {"finished latest", true, true, true, true},
                          {"finished older", true, false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The provider is shared by the rows, while each row gets a window of its own.
        provider->requests.clear();
        auto window = makeWindow();
        ASSERT_TRUE(window->conversation()->send(QStringLiteral("One")));
        settle();
        // Without this block the answer is still streaming when the buttons are looked at.
        if (row.finish) {
            provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Answer one")));
            provider->writer().finish();
            settle();
        }
        // A second complete turn makes the first answer an older one.
        if (!row.latest) {
            ASSERT_TRUE(window->conversation()->send(QStringLiteral("Two")));
            settle();
            provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Answer two")));
            provider->writer().finish();
            settle();
        }
        window->transcript()->flushPendingLayout();
        // Row 1 is the first answer in all three cases, whether or not a second turn follows it.
        AIChatMessageView* view = window->transcript()->liveView(1);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->copyButton()->isVisible(), row.copy);
        EXPECT_EQ(view->regenerateButton()->isVisible(), row.regenerate);
    }
}

TEST_F(AIChatWindowFixture, CopyGivesTextAndTheChatsOwnImageType) {
    RecordingClipboard clipboard;
    // The recorder lives on this function's stack, so the shared pointer is reset right after the
    // copy.
    Clipboard::setSharedForTesting(&clipboard);
    const QByteArray image = png(Qt::red);
    AIChatMessageView::copyToClipboard(QStringLiteral("Look"), image);
    Clipboard::setSharedForTesting(nullptr);
    // Looked up by type, so the order of the entries does not matter.
    QHash<QString, QByteArray> byType;
    for (const ClipboardEntry& entry : clipboard.entries)
        byType.insert(entry.mimeType, entry.data);
    EXPECT_EQ(byType.value(QStringLiteral("com.glintframe.ai-chat-message-image-png")), image);
    EXPECT_EQ(byType.value(QStringLiteral("text/plain")), QByteArray("Look"));
}

// Tells keys that submit from keys that edit, and checks when the send button is enabled.
TEST_F(AIChatWindowFixture, ComposerKeys) {
    auto window = makeWindow();
    AIChatComposerTextView* composer = window->composer();
    int submits = 0;
    // Replaces the window's own handler, so nothing is sent and the typed text stays in place
    // between the key presses.
    composer->onSubmit = [&] { ++submits; };
    EXPECT_FALSE(window->submitButton()->isEnabled());
    // A lone space does not count as text, so the button stays disabled.
    typeInto(composer, QStringLiteral(" "));
    EXPECT_FALSE(window->submitButton()->isEnabled());
    typeInto(composer, QStringLiteral("a"));
    EXPECT_TRUE(window->submitButton()->isEnabled());

    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    // The Enter key of the number pad carries KeypadModifier, which must not be mistaken for a
    // modifier that prevents submitting.
    QTest::keyClick(composer, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submits, 2);
    // With Shift the key adds a line: the count stays at 2 and the text ends in a newline.
    QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(submits, 2);
    EXPECT_EQ(composer->toPlainText(), QStringLiteral(" a\n"));
    // Return while an input method composes only confirms the composition.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(composer, &preedit);
    QTest::keyClick(composer, Qt::Key_Return);
    // Still 2: a submit here would send a word that the user is in the middle of writing.
    EXPECT_EQ(submits, 2);
    // Committing a character ends the composition, after which Return submits again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(composer, &commit);
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(submits, 3);
}

// The field grows with its lines from 28 pixels up to ten lines, then keeps its height.
TEST_F(AIChatWindowFixture, ComposerGrowsFrom28ToTenLines) {
    auto window = makeWindow();
    AIChatComposerTextView* composer = window->composer();
    EXPECT_EQ(composer->height(), 28);
    const int line = QFontMetrics(composer->font()).lineSpacing();
    // Five line breaks make six lines, which is still below the limit.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    const int five = composer->height();
    EXPECT_GT(five, 28);
    // Ten more make sixteen lines, which is past the limit.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    const int fifteen = composer->height();
    EXPECT_GT(fifteen, five);
    // Ten line heights and 12 pixels of allowance: with a line spacing of 16 that is 172.
    EXPECT_LE(fifteen, 10 * line + 12);
    // A seventeenth line must not add any height.
    QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(composer->height(), fifteen);
}

// Only Ctrl+N starts a new chat, and only between answers. Escape first stops an answer and closes
// the window when there is none to stop.
TEST_F(AIChatWindowFixture, NewChatKeysAndEscape) {
    auto window = makeWindow();
    ASSERT_TRUE(window->conversation()->send(QStringLiteral("Hello")));
    settle();
    // New Chat while an answer streams does nothing; Escape stops it and keeps the window.
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    // The question and the unfinished answer are both still there.
    EXPECT_EQ(window->conversation()->messages().size(), 2);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(window->conversation()->isSending());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("Response stopped"));
    // No answer streams any more, so it is the extra Shift or Alt that makes these two do nothing.
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window->conversation()->messages().size(), 2);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(window->conversation()->messages().isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("New Chat"));
    // With nothing left to stop, the second Escape closes the window.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// A window opened with a capture offers it as a waiting image but sends and stores nothing by
// itself.
TEST_F(AIChatWindowFixture, CaptureContextWaitsInTheTray) {
    AIChatContext c = context();
    c.actionName = QStringLiteral("Screenshot");
    c.imagePNG = png(Qt::blue, QSize(300, 200));
    c.captureSessionID = QStringLiteral("capture-1");
    auto window = makeWindow(c);
    // The fixture's settling in makeWindow gives the thumbnail time to be ready.
    EXPECT_EQ(window->attachmentTray()->imageCount(), 1);
    EXPECT_EQ(window->composer()->placeholderText(), QStringLiteral("Ask about this screenshot…"));
    // Opening the window must not leave an empty chat in the history.
    EXPECT_TRUE(store().chatSessions().isEmpty());
    EXPECT_TRUE(window->emptyState()->isVisible());
    // The image is enough to send, though nothing has been typed.
    EXPECT_TRUE(window->submitButton()->isEnabled());
}

// The pictures a stored message shows once they are decoded, by what the message carries.
TEST_F(AIChatWindowFixture, WhichPicturesAStoredMessageShows) {
    // Three clearly different colours, so that one pixel tells which picture is shown.
    const QColor red(220, 30, 30), green(30, 160, 60), blue(40, 60, 220);
    const QByteArray redPNG = png(red, QSize(300, 200));
    const QByteArray greenPNG = png(green, QSize(300, 200));
    const QByteArray bluePNG = png(blue, QSize(200, 300));
    const QByteArray broken = redPNG.left(40); // its header is whole, its pixels are cut off
    // One row per message: attachments and own fill the message's attachments and imagePNG, and
    // shown lists the expected colours in order.
    const struct {
        const char* what;
        QList<QByteArray> attachments;
        std::optional<QByteArray> own;
        QList<QColor> shown;
    } cases[] = {
        {"one picture", {redPNG}, redPNG, {red}},
        {"a lone attachment that does not decode gives way to the own image", {broken}, greenPNG, {green}},
        {"a lone attachment that is no image gives way to the own image", {QByteArray("text")}, greenPNG, {green}},
        {"two pictures", {redPNG, bluePNG}, greenPNG, {red, blue}},
        {"two, one of them not decoding", {broken, bluePNG}, greenPNG, {blue}},
        {"the own image alone", {}, greenPNG, {green}},
        {"nothing", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        AIChatMessage message;
        message.role = AIChatRole::user;
        message.text = QStringLiteral("Look");
        message.attachments = c.attachments;
        message.imagePNG = c.own;
        AIChatSession session;
        session.id = QStringLiteral("pictures");
        session.title = QStringLiteral("Pictures");
        // Built directly instead of through makeWindow, because the message has to be there as
        // part of a stored chat from the start.
        AIChatWindowController window(context(), store(), session, QList<AIChatMessage>{message});
        window.resize(1040, 720);
        window.show();
        // Reads the colours shown at this moment. It runs again at each poll, so it forces the
        // layout and looks up the view anew, as either may change when a picture is decoded.
        const auto shown = [&] {
            window.transcript()->flushPendingLayout();
            QList<QColor> colours;
            AIChatMessageView* view = window.transcript()->liveView(0);
            if (!view || !view->imageView())
                return colours;
            QList<AIChatImageButton*> pictures;
            // Several pictures are shown as a strip of cards, a single one as one button; both are
            // reduced to a list of buttons.
            if (auto* strip = qobject_cast<AIChatAttachmentRowView*>(view->imageView()))
                for (AIChatThumbnailCardView* card : strip->cards())
                    pictures.append(card);
            else if (auto* single = qobject_cast<AIChatImageButton*>(view->imageView()))
                pictures.append(single);
            for (AIChatImageButton* picture : pictures) {
                const QImage& image = picture->shown();
                // A picture not yet decoded gives an invalid colour. It matches no expected one,
                // so the poll goes on.
                colours.append(image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2));
            }
            return colours;
        };
        // The number and the order of the colours must match as well: for {broken, blue} just one
        // blue picture may remain.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == c.shown; }, 30000)) << c.what;
    }
}

// The sidebar follows the history: a chat the user starts, one saved by another part of the program,
// one deleted from the sidebar.
TEST_F(AIChatWindowFixture, TheSidebarFollowsTheHistory) {
    // One common time for the saved chats, so their order depends only on the seconds given.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    AIChatMessage hello;
    hello.role = AIChatRole::user;
    hello.text = QStringLiteral("Hello");
    // Writes straight into the store without telling the window, as another part of the program
    // would.
    const auto saved = [&](const QString& id, const QString& title, qint64 secondsAgo) {
        AIChatSession session;
        session.id = id;
        session.title = title;
        session.providerID = QStringLiteral("openrouter");
        session.model = QString::fromLatin1(kVisionModel);
        session.createdAt = session.updatedAt = now.addSecs(-secondsAgo);
        store().saveChat(session, {hello});
    };
    saved(QStringLiteral("a"), QStringLiteral("Older"), 600);
    saved(QStringLiteral("b"), QStringLiteral("Oldest"), 1200);
    auto window = makeWindow();
    // The sidebar's model holds other kinds of rows too, so only the chats are picked out.
    const auto titles = [&] {
        QStringList listed;
        for (const AIChatSidebarModel::Item& item : window->sidebar()->model()->items())
            if (item.kind == AIChatSidebarModel::Kind::chat)
                listed.append(item.text);
        return listed;
    };
    // Clicks the row with the given title. A negative x counts from the row's right edge, so -18
    // hits 18 pixels inside it; otherwise the offset is subtracted from the centre, so 40 clicks
    // 40 pixels to its left.
    const auto clickRow = [&](const QString& title, QPoint offset) {
        for (int row = 0; row < window->sidebar()->model()->rowCount(); ++row) {
            const QModelIndex index = window->sidebar()->model()->index(row);
            if (index.data().toString() != title)
                continue;
            const QRect rect = window->sidebar()->list()->visualRect(index);
            QTest::mouseClick(window->sidebar()->list()->viewport(), Qt::LeftButton, {},
                              offset.x() < 0 ? QPoint(rect.right() + offset.x(), rect.center().y())
                                             : rect.center() - offset);
            settle();
        }
    };
    // The list is read off the window's thread: each change shows once read.
    const auto lists = [&](const QStringList& expected) {
        return QTest::qWaitFor([&] { return titles() == expected; }, 30000);
    };
    // The newest comes first: 600 seconds ago stands before 1200.
    EXPECT_TRUE(lists({QStringLiteral("Older"), QStringLiteral("Oldest")})) << titles().join(u',').toStdString();

    typeInto(window->composer(), QStringLiteral("Fresh question"));
    QTest::keyClick(window->composer(), Qt::Key_Return);
    // The new chat is expected in the list before its answer has any text, since the question is
    // saved at once and gives the title.
    settle();
    EXPECT_TRUE(lists({QStringLiteral("Fresh question"), QStringLiteral("Older"), QStringLiteral("Oldest")}))
        << titles().join(u',').toStdString();
    provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("An answer")));
    provider->writer().finish();
    settle();

    // At 60 seconds old it belongs between the fresh question and "Older".
    saved(QStringLiteral("c"), QStringLiteral("From elsewhere"), 60);
    clickRow(QStringLiteral("Older"), QPoint(40, 0));
    ASSERT_TRUE(window->conversation()->session());
    // The click opens the chat whose title was clicked, which also shows that the rows and the
    // stored ids belong together.
    EXPECT_EQ(window->conversation()->session()->id, QStringLiteral("a"));
    EXPECT_TRUE(lists({QStringLiteral("Fresh question"), QStringLiteral("From elsewhere"), QStringLiteral("Older"),
                       QStringLiteral("Oldest")}))
        << titles().join(u',').toStdString();

    clickRow(QStringLiteral("Oldest"), QPoint(-18, 0)); // its delete button
    EXPECT_TRUE(lists({QStringLiteral("Fresh question"), QStringLiteral("From elsewhere"), QStringLiteral("Older")}))
        << titles().join(u',').toStdString();
}

// Checks the label and the tool tip of the model chip, above all which effort it names when the
// model lacks the chosen one.
TEST(AIChatModelChip, UpdateTable) {
    AIModelInfo named;
    named.id = QStringLiteral("vendor/named-model");
    named.name = QStringLiteral("Named Model");
    // An empty list stands for a model that offers no effort to choose.
    named.supportedReasoningEfforts = QList<AIReasoningEffort>{};
    AIModelInfo three = named;
    three.id = QStringLiteral("vendor/three");
    three.name = QStringLiteral("Three");
    three.supportedReasoningEfforts =
        QList<AIReasoningEffort>{AIReasoningEffort::low, AIReasoningEffort::medium, AIReasoningEffort::high};
    AIModelInfo high = named;
    high.id = QStringLiteral("vendor/high");
    high.name = QStringLiteral("High Only");
    high.supportedReasoningEfforts = QList<AIReasoningEffort>{AIReasoningEffort::high};
    // The chip finds the names and efforts through the shared model cache, so the cache has to be
    // filled before any chip is updated.
    ModelService::shared().setCachedModels({named, three, high}, AIProviderID::openrouter);
    struct Row {
        const char* provider;
        const char* model;
        AIReasoningEffort effort;
        bool showsProvider;
        const char* text;
        const char* toolTip;
    };
    // A chosen effort that the model has is kept, as with high on "Three". Otherwise another one
    // it has is shown: xhigh becomes medium on "Three", and low becomes high on "High Only". The
    // last row is a provider and model that are not in the cache, whose ids are turned into
    // readable names.
    const QList<Row> rows{
        {"openrouter", "vendor/three", AIReasoningEffort::xhigh, true, "OpenRouter · Three · Medium effort",
         "OpenRouter, Three, Medium effort"},
        {"openrouter", "vendor/three", AIReasoningEffort::high, false, "Three · High effort",
         "OpenRouter, Three, High effort"},
        {"openrouter", "vendor/high", AIReasoningEffort::low, false, "High Only · High effort",
         "OpenRouter, High Only, High effort"},
        // Without effort options the chat's chip shows the model alone; the tool tip still says so.
        {"openrouter", "vendor/named-model", AIReasoningEffort::low, false, "Named Model",
         "OpenRouter, Named Model, Effort unavailable"},
        {"openrouter", "vendor/named-model", AIReasoningEffort::low, true,
         "OpenRouter · Named Model · Effort unavailable", "OpenRouter, Named Model, Effort unavailable"},
        {"openrouter", "", AIReasoningEffort::low, false, "Choose Model", nullptr},
        {"some where", "x", AIReasoningEffort::low, true, "Some Where · X · Effort unavailable",
         "Some Where, X, Effort unavailable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        AIChatModelPickerView chip;
        // Set before update(), which builds the text.
        chip.showsProvider = row.showsProvider;
        chip.update(QString::fromLatin1(row.provider), QString::fromLatin1(row.model), row.effort);
        EXPECT_EQ(chip.text(), QString::fromUtf8(row.text) + QStringLiteral("  ▾"));
        // A null tool tip means that the row makes no claim about it.
        if (row.toolTip) {
            EXPECT_EQ(chip.toolTip(), QString::fromUtf8(row.toolTip));
        }
    }
}

// Checks that the manager keeps at most the current window, and that a closing window can only
// make it forget itself.
TEST_F(AIChatFixture, ManagerOpensNothingForAnUnknownChatAndKeepsTheNewWindowAfterALateClose) {
    AIChatManager& manager = AIChatManager::shared();
    // The manager reads its chats through the application's services, so these are pointed at a
    // file in the test's own folder before it is used.
    ScopedServices services(dir.filePath(QStringLiteral("history.sqlite")));
    ASSERT_TRUE(services.openHistory());
    AIChatManager::openChatSession(QStringLiteral("no-such-chat"));
    // An unknown id must not bring up an empty window.
    EXPECT_EQ(manager.windowController(), nullptr);

    AIChatManager::openChat(nullptr);
    // A QPointer turns null when the window is deleted, which the last check relies on.
    QPointer<AIChatWindowController> first = manager.windowController();
    ASSERT_TRUE(first);
    // Copied while the window still exists, so that it can be called after the window has closed.
    const auto firstClose = first->onClose;
    first->close(); // the manager forgets it; the object goes on the next event-loop turn
    EXPECT_EQ(manager.windowController(), nullptr);
    AIChatManager::openChat(nullptr);
    QPointer<AIChatWindowController> second = manager.windowController();
    ASSERT_TRUE(second);
    // The closed window is not used again, even if its object still exists.
    EXPECT_NE(first.data(), second.data());
    firstClose(); // a late close callback of the old window
    // The old callback must not clear the newer window, which would leave it open but unknown to
    // the manager.
    EXPECT_EQ(manager.windowController(), second.data());
    second->close();
    settle();
    EXPECT_EQ(manager.windowController(), nullptr);
    // After settling, the first window is really gone and not merely hidden.
    EXPECT_FALSE(first);
}

// Files pasted into the composer: an image too large to attach is named in the status line (and not
// pasted as its address); an image being read shows a placeholder in the tray at once.
TEST_F(AIChatWindowFixture, PastedFilesSayWhenTooLargeAndShowTheirLoading) {
    auto window = makeWindow();
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(image.save(picture, "PNG"));
    // A real PNG beginning, then stretched to 60 MB, so the file is past the limit of 50 MB by its
    // size alone.
    QByteArray huge = png(Qt::red);
    huge.resize(60 * 1024 * 1024);
    const QString hugeFile = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile file(hugeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(huge);
    }
    // Offers the file as an address, the way a file manager does when a file is copied. The
    // clipboard takes over the mime data.
    const auto paste = [&](const QString& path) {
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(path)});
        QGuiApplication::clipboard()->setMimeData(mime);
        window->composer()->paste();
    };

    paste(hugeFile);
    // Checked without waiting: a file that is too large is refused during the paste itself.
    EXPECT_TRUE(window->composer()->toPlainText().isEmpty()) << "no address pasted";
    EXPECT_FALSE(window->statusLabel()->isHidden());
    // The tool tip has the whole message, while the visible line may be cut to fit.
    EXPECT_EQ(window->statusLabel()->toolTip(), QStringLiteral("“huge.png” is too large to attach (over 50 MB)"));

    paste(picture);
    EXPECT_EQ(window->attachmentTray()->loadingCount(), 1) << "a placeholder at once";
    EXPECT_FALSE(window->attachmentTray()->isHidden());
    // The thumbnail replaces the placeholder once the file has been read and decoded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->attachmentTray()->imageCount() == 1; }, 30000));
    EXPECT_EQ(window->attachmentTray()->loadingCount(), 0);
}

// A long status line keeps its beginning and cuts the end; the whole text is in its tool tip.
TEST_F(AIChatWindowFixture, ALongStatusLineIsCutAtItsEnd) {
    auto window = makeWindow(context(QString()));
    // A narrow window leaves less room than the text below needs.
    window->resize(820, 560);
    settle();
    const QString text = QStringLiteral("Ollama (Local) is not available yet: start it on this computer, or choose "
                                        "another provider in the model options, and then ask again");
    window->conversation()->showAttachmentWarning(text);
    settle();
    QLabel* status = window->statusLabel();
    // Without a visible label the position checked at the end would mean nothing.
    ASSERT_FALSE(status->isHidden());
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Ollama (Local) is"))) << status->text().toStdString();
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("…"))) << status->text().toStdString();
    EXPECT_EQ(status->toolTip(), text);
    // The label must end before the send button begins, so a long text cannot push into it.
    EXPECT_LE(status->geometry().right(), window->submitButton()->geometry().left());
}

// Each waiting image is decoded once, off the window's thread: a paste shows a placeholder at once and
// the thumbnail once it is ready; a removal and a model choice show again the thumbnails already made.
TEST_F(AIChatWindowFixture, TrayThumbnailsAreDecodedOnceOffTheWindowThread) {
    auto window = makeWindow();
    AIChatAttachmentTrayView* tray = window->attachmentTray();
    window->conversation()->addAttachments({png(Qt::red), png(Qt::green), png(Qt::blue)});
    EXPECT_EQ(tray->imageCount(), 0) << "decoded on the window's thread";
    // One placeholder per image, so the tray already has its final number of places.
    EXPECT_EQ(tray->loadingCount(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->imageCount() == 3; }, 30000));
    EXPECT_EQ(tray->loadingCount(), 0);
    // A QImage's cacheKey stays the same for the same picture data, and a newly decoded copy gets
    // another. Comparing keys therefore shows whether a thumbnail was made again.
    QList<qint64> made;
    for (AIChatAttachmentThumbnailView* thumbnail : tray->thumbnails())
        made.append(thumbnail->image().cacheKey());

    // Removes the green one in the middle, so that the blue one has to move up.
    tray->thumbnails()[1]->removeButton()->click();
    ASSERT_EQ(tray->imageCount(), 2) << "the removal is shown at once";
    EXPECT_EQ(tray->loadingCount(), 0);
    EXPECT_EQ(tray->thumbnails()[0]->image().cacheKey(), made[0]);
    // Blue moved from place 2 to place 1 and brought its thumbnail along: the key is made[2], not
    // made[1].
    EXPECT_EQ(tray->thumbnails()[1]->image().cacheKey(), made[2]);
    EXPECT_EQ(tray->thumbnails()[1]->image().pixelColor(10, 10), QColor(Qt::blue));

    window->conversation()->selectModel(QString::fromLatin1(kTextModel));
    ASSERT_EQ(tray->imageCount(), 2);
    // Choosing a model rebuilds the tray's view of the images but must not decode them again.
    EXPECT_EQ(tray->thumbnails()[0]->image().cacheKey(), made[0]);
    // The chosen model reads text only, so a warning appears while images wait.
    EXPECT_TRUE(window->attachmentWarningLabel()->isVisibleTo(window.get()));

    // The tray's positions are the waiting images': removing the second shown removes the second waiting.
    tray->thumbnails()[1]->removeButton()->click();
    // Red and blue were left; the second was removed, so only red remains.
    ASSERT_EQ(window->conversation()->pendingAttachments().size(), 1);
    EXPECT_EQ(window->conversation()->pendingAttachments()[0].data, png(Qt::red));
}

// Images arriving in the composer change its placeholder, and the composer shows the new one at once
// (not when something else happens to repaint it).
TEST_F(AIChatWindowFixture, ThePlaceholderFollowsArrivingImagesOnScreen) {
    auto window = makeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->composer()->placeholderText(), QStringLiteral("Ask anything…"));
    // A paste being read: the tray already shows its placeholder, so the composer does not move when the
    // image arrives.
    window->composer()->onImagesLoading(1);
    settle();
    // Counts paint events and returns false, so the composer still gets each of them.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    // A text view paints into its viewport, so the filter sits there. It is installed after
    // settling, so that paints from opening the window are not counted.
    window->composer()->viewport()->installEventFilter(&counter);
    window->conversation()->addAttachments({png(Qt::red)});
    // Takes back the one loading image reported above, so that the count of placeholders returns
    // to zero.
    window->composer()->onImagesLoading(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->attachmentTray()->imageCount() == 1; }, 30000));
    settle();
    EXPECT_EQ(window->composer()->placeholderText(), QStringLiteral("Ask about this screenshot…"));
    // Checking the text alone would pass even if the old words stayed on the screen, hence the
    // count of paints.
    EXPECT_GT(counter.paints, 0) << "the composer still shows the old placeholder";
}

// A picture's preview opens at once, at the picture's size, with the reduced copy standing in; the
// picture itself is decoded off the window's thread and then shown. (The picture's window fits the
// 800 × 600 test screen: a larger one would be fitted to the screen.)
TEST_F(AIChatWindowFixture, APicturesPreviewOpensAtOnceAndShowsThePictureDecodedOffTheWindowThread) {
    auto window = makeWindow();
    // One even colour, so a single pixel shows whether the right picture appears.
    QImage picture(690, 460, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 70));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    window->conversation()->addAttachments({bytes});
    AIChatAttachmentTrayView* tray = window->attachmentTray();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->imageCount() == 1; }, 30000));
    AIChatAttachmentThumbnailView* thumbnail = tray->thumbnails().first();
    // The preview opens from a click on the thumbnail, as it does for the user.
    QTest::mouseClick(thumbnail->imageButton(), Qt::LeftButton, {}, thumbnail->imageButton()->rect().center());
    AIChatImagePreviewWindowController* preview = thumbnail->previewWindowController();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    // Checked right after the click: the window is visible, but the full picture must still be on
    // its way.
    EXPECT_FALSE(preview->showsFullImage()) << "the picture was decoded on the window's thread";
    // The window gets its final size from the picture's dimensions, so it does not jump when the
    // full picture arrives.
    EXPECT_EQ(preview->size(), AIChatImagePreviewWindowController::contentSize(QSizeF(690, 460)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->showsFullImage(); }, 30000));
    // Taken from the window as drawn, so it proves that the full picture is painted and not just
    // loaded.
    const QImage shown = preview->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.rect().center()), QColor(30, 160, 70));
}

namespace {
// A picture copied in another program, as the desktop's clipboard offers it: its encoded bytes, which
// Qt would also convert into an image when asked for one.
class CopiedPicture final : public QMimeData {
public:
    // Keeps the encoded bytes; the image form is made from them only on request.
    explicit CopiedPicture(QByteArray png) : png_(std::move(png)) {}
    // Offers both the encoded form and Qt's own image type, so the composer has a real choice
    // between them.
    QStringList formats() const override {
        return {QStringLiteral("image/png"), QStringLiteral("application/x-qt-image")};
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }
    // Mutable because Qt asks for data through a const method.
    mutable int conversions = 0;

protected:
    // Only the image type costs a decode, so only that branch is counted.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type == QStringLiteral("image/png"))
            return png_;
        if (type == QStringLiteral("application/x-qt-image")) {
            ++conversions;
            return QImage::fromData(png_);
        }
        return {};
    }

private:
    QByteArray png_;
};
} // namespace

// A pasted picture is taken as its encoded bytes and read on the pool: the tray shows its placeholder
// at once, and a copy that is no picture adds nothing.
TEST_F(AIChatWindowFixture, APastedPictureIsTakenAsItsBytesAndReadOffTheWindowThread) {
    auto window = makeWindow();
    AIChatAttachmentTrayView* tray = window->attachmentTray();
    const QByteArray picture = png(QColor(200, 40, 40), QSize(900, 600));
    // The pointer is kept to read the counter, which is possible as long as this data is on the
    // clipboard.
    auto* copied = new CopiedPicture(picture);
    QGuiApplication::clipboard()->setMimeData(copied); // the clipboard owns it
    QTest::keyClick(window->composer(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(copied->conversions, 0) << "the picture was converted on the window's thread";
    // The placeholder stands there as soon as the key press returns.
    EXPECT_EQ(tray->loadingCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->imageCount() == 1 && tray->loadingCount() == 0; }, 30000));
    ASSERT_EQ(window->conversation()->pendingAttachments().size(), 1);
    // The middle of a picture of 900 × 600, read from the bytes that wait to be sent.
    EXPECT_EQ(QImage::fromData(window->conversation()->pendingAttachments()[0].data).pixelColor(450, 300),
              QColor(200, 40, 40));

    // Begins like a PNG and then goes on with 4096 filler bytes, so only an attempt to read it
    // shows that it is no picture.
    QByteArray damaged = picture.left(64);
    damaged.append(QByteArray(4096, 'x'));
    // This replaces the earlier data, so copied must not be used from here on.
    QGuiApplication::clipboard()->setMimeData(new CopiedPicture(damaged));
    QTest::keyClick(window->composer(), Qt::Key_V, Qt::ControlModifier);
    // The placeholder has to go away even though no thumbnail follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->loadingCount() == 0; }, 30000));
    EXPECT_EQ(window->conversation()->pendingAttachments().size(), 1);
    // The damaged bytes must not end up in the composer as text either.
    EXPECT_EQ(window->composer()->toPlainText(), QString());
}

// The chat window lists the stored chats, and a chat opened from the Library comes up, once read off the
// window's thread (a chat of pictures is tens of megabytes; the history may be held by another program).
TEST_F(AIChatFixture, ChatsAreListedAndOpenedFromTheLibraryOffTheWindowThread) {
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    AIChatManager& manager = AIChatManager::shared();
    // Has to be in place before the manager opens a window, since the window takes its history
    // from these services.
    ScopedServices services(path);
    ASSERT_TRUE(services.openHistory());
    AIChatSession kept;
    kept.id = QStringLiteral("kept-chat");
    kept.title = QStringLiteral("Kept chat");
    kept.providerID = QStringLiteral("openrouter");
    kept.model = QString::fromLatin1(kVisionModel);
    kept.createdAt = kept.updatedAt = QDateTime::currentDateTimeUtc();
    AIChatMessage question;
    question.text = QStringLiteral("What was kept?");
    // Saved through the services' own store, where the manager will look for it.
    services.history().store()->saveChat(kept, {question});

    AIChatManager::openChat(nullptr);
    QPointer<AIChatWindowController> opened = manager.windowController();
    ASSERT_TRUE(opened);
    // Right after opening, the list must still be empty: a filled one would mean that the window
    // waited for the history.
    EXPECT_TRUE(opened->sidebar()->model()->sessions().isEmpty()) << "the chats were read on the window's thread";
    // Asks for the chat while the window is already open and its list may still be loading.
    AIChatManager::openChatSession(kept.id);
    EXPECT_FALSE(opened->conversation()->session()) << "the chat was read on the window's thread";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The window is fetched again at each poll, because opening a stored chat may put
            // another one in place.
            AIChatWindowController* window = manager.windowController();
            return window && window->conversation()->session() && window->conversation()->session()->id == kept.id &&
                   window->sidebar()->model()->sessions().size() == 1;
        },
        30000))
        << "the stored chat was not shown once the history was free";
    // value(0) gives an empty message if there is none, so a missing question fails the comparison
    // instead of reading past the list.
    EXPECT_EQ(manager.windowController()->conversation()->messages().value(0).text, question.text);
    // The manager is shared by all tests in the process, so its window is closed and settled away
    // while the services still exist.
    manager.windowController()->close();
    settle();
}
