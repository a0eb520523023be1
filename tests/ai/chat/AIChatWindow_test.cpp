#include "AIChatTestFixture.h"

#include "ai/chat/AIChatAttachmentTrayView.h"
#include "ai/chat/AIChatComposerTextView.h"
#include "ai/chat/AIChatManager.h"
#include "ai/chat/AIChatMessageView.h"
#include "ai/chat/AIChatModelPickerView.h"
#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatTranscriptView.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/chat/MarkdownStyler.h"
#include "platform/Clipboard.h"

#include "ScopedServices.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QToolButton>

namespace {
class RecordingClipboard final : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>& e) override { entries = e; }
    void setText(const QString& text) override { entries = {{QStringLiteral("text/plain"), text.toUtf8()}}; }
    QList<ClipboardEntry> entries;
};

const char* kMarkdown = "# Heading\n\nSome **bold** text.\n\n- first\n- second\n\n```cpp\nint x = 1;\n```\n\n"
                        "[site](https://example.com) [file](file:///etc/passwd) [js](javascript:alert(1))";

void typeInto(QWidget* widget, const QString& text) {
    QTest::keyClicks(widget, text);
}
} // namespace

class AIChatWindowFixture : public AIChatFixture {
public:
    std::unique_ptr<AIChatWindowController> makeWindow(std::optional<AIChatContext> c = std::nullopt) {
        auto window = std::make_unique<AIChatWindowController>(c ? *c : context(), store());
        window->conversation()->confirmDeletion = [](const QString&, const QString&, const QString&) { return true; };
        window->conversation()->confirmClearHistory = [] { return true; };
        window->resize(1040, 720);
        window->show();
        settle();
        return window;
    }
};

TEST_F(AIChatWindowFixture, MarkdownStreamsIntoTheWindowWithLinksShut) {
    auto window = makeWindow();
    typeInto(window->composer(), QStringLiteral("Explain"));
    QTest::keyClick(window->composer(), Qt::Key_Return);
    settle();
    ASSERT_EQ(provider->requests.size(), 1);
    EXPECT_EQ(window->submitButton()->toolTip(), QStringLiteral("Stop response"));
    const QString markdown = QString::fromUtf8(kMarkdown);
    for (int i = 0; i < markdown.size(); i += 7)
        provider->writer().yield(AIStreamEvent::makeText(markdown.mid(i, 7)));
    provider->writer().finish();
    settle();
    window->transcript()->flushPendingLayout();

    ASSERT_EQ(window->transcript()->rowCount(), 2);
    QTextDocument* document = window->transcript()->document(1);
    ASSERT_TRUE(document);
    const MarkdownStyle style = makeChatMarkdownStyler().style();
    bool heading = false;
    QStringList anchors;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text() == QStringLiteral("Heading"))
            heading = block.begin().fragment().charFormat().font().pointSizeF() == style.headingFonts[0].pointSizeF();
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                anchors.append(it.fragment().charFormat().anchorHref());
    }
    bool codeBlock = false;
    for (QTextFrame* frame : document->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            codeBlock |= table->cellAt(0, 0).firstCursorPosition().block().text() == QStringLiteral("int x = 1;");
    EXPECT_TRUE(heading);
    EXPECT_TRUE(document->toPlainText().contains(QStringLiteral("•\tsecond")));
    EXPECT_TRUE(codeBlock);
    // Only the web link can open; file: and javascript: stay shut.
    ASSERT_EQ(anchors.size(), 3);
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
    EXPECT_FALSE(question->regenerateButton()->isVisible());
    EXPECT_EQ(window->submitButton()->toolTip(), QStringLiteral("Send message"));
}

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
        provider->requests.clear();
        auto window = makeWindow();
        ASSERT_TRUE(window->conversation()->send(QStringLiteral("One")));
        settle();
        if (row.finish) {
            provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Answer one")));
            provider->writer().finish();
            settle();
        }
        if (!row.latest) {
            ASSERT_TRUE(window->conversation()->send(QStringLiteral("Two")));
            settle();
            provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("Answer two")));
            provider->writer().finish();
            settle();
        }
        window->transcript()->flushPendingLayout();
        AIChatMessageView* view = window->transcript()->liveView(1);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->copyButton()->isVisible(), row.copy);
        EXPECT_EQ(view->regenerateButton()->isVisible(), row.regenerate);
    }
}

TEST_F(AIChatWindowFixture, CopyGivesTextAndTheChatsOwnImageType) {
    RecordingClipboard clipboard;
    Clipboard::setSharedForTesting(&clipboard);
    const QByteArray image = png(Qt::red);
    AIChatMessageView::copyToClipboard(QStringLiteral("Look"), image);
    Clipboard::setSharedForTesting(nullptr);
    QHash<QString, QByteArray> byType;
    for (const ClipboardEntry& entry : clipboard.entries)
        byType.insert(entry.mimeType, entry.data);
    EXPECT_EQ(byType.value(QStringLiteral("com.glintframe.ai-chat-message-image-png")), image);
    EXPECT_EQ(byType.value(QStringLiteral("text/plain")), QByteArray("Look"));
}

TEST_F(AIChatWindowFixture, ComposerKeys) {
    auto window = makeWindow();
    AIChatComposerTextView* composer = window->composer();
    int submits = 0;
    composer->onSubmit = [&] { ++submits; };
    EXPECT_FALSE(window->submitButton()->isEnabled());
    typeInto(composer, QStringLiteral(" "));
    EXPECT_FALSE(window->submitButton()->isEnabled());
    typeInto(composer, QStringLiteral("a"));
    EXPECT_TRUE(window->submitButton()->isEnabled());

    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    QTest::keyClick(composer, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submits, 2);
    QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(submits, 2);
    EXPECT_EQ(composer->toPlainText(), QStringLiteral(" a\n"));
    // Return while an input method composes only confirms the composition.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(composer, &preedit);
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(submits, 2);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(composer, &commit);
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(submits, 3);
}

TEST_F(AIChatWindowFixture, ComposerGrowsFrom28ToTenLines) {
    auto window = makeWindow();
    AIChatComposerTextView* composer = window->composer();
    EXPECT_EQ(composer->height(), 28);
    const int line = QFontMetrics(composer->font()).lineSpacing();
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    const int five = composer->height();
    EXPECT_GT(five, 28);
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    const int fifteen = composer->height();
    EXPECT_GT(fifteen, five);
    EXPECT_LE(fifteen, 10 * line + 12);
    QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(composer->height(), fifteen);
}

TEST_F(AIChatWindowFixture, NewChatKeysAndEscape) {
    auto window = makeWindow();
    ASSERT_TRUE(window->conversation()->send(QStringLiteral("Hello")));
    settle();
    // New Chat while an answer streams does nothing; Escape stops it and keeps the window.
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(window->conversation()->messages().size(), 2);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(window->conversation()->isSending());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("Response stopped"));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window->conversation()->messages().size(), 2);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(window->conversation()->messages().isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("New Chat"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AIChatWindowFixture, CaptureContextWaitsInTheTray) {
    AIChatContext c = context();
    c.actionName = QStringLiteral("Screenshot");
    c.imagePNG = png(Qt::blue, QSize(300, 200));
    c.captureSessionID = QStringLiteral("capture-1");
    auto window = makeWindow(c);
    EXPECT_EQ(window->attachmentTray()->imageCount(), 1);
    EXPECT_EQ(window->composer()->placeholderText(), QStringLiteral("Ask about this screenshot…"));
    EXPECT_TRUE(store().chatSessions().isEmpty());
    EXPECT_TRUE(window->emptyState()->isVisible());
    EXPECT_TRUE(window->submitButton()->isEnabled());
}

TEST(AIChatModelChip, UpdateTable) {
    AIModelInfo named;
    named.id = QStringLiteral("vendor/named-model");
    named.name = QStringLiteral("Named Model");
    ModelService::shared().setCachedModels({named}, AIProviderID::openrouter);
    struct Row {
        const char* provider;
        const char* model;
        bool showsProvider;
        const char* text;
    };
    const QList<Row> rows{
        {"openrouter", "vendor/named-model", true, "OpenRouter · Named Model"},
        {"openrouter", "vendor/missing-model", false, "Missing Model"},
        {"openrouter", "", false, "Choose Model"},
        {"somewhere", "x", true, "Somewhere · X"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        AIChatModelPickerView chip;
        chip.showsProvider = row.showsProvider;
        chip.update(QString::fromLatin1(row.provider), QString::fromLatin1(row.model), AIReasoningEffort::low);
        EXPECT_EQ(chip.text(), QString::fromUtf8(row.text) + QStringLiteral("  ▾"));
    }
}

TEST_F(AIChatFixture, ManagerOpensNothingForAnUnknownChatAndKeepsTheNewWindowAfterALateClose) {
    AIChatManager& manager = AIChatManager::shared();
    ScopedServices services(dir.filePath(QStringLiteral("history.sqlite")));
    ASSERT_TRUE(services.openHistory());
    AIChatManager::openChatSession(QStringLiteral("no-such-chat"));
    EXPECT_EQ(manager.windowController(), nullptr);

    AIChatManager::openChat(nullptr);
    QPointer<AIChatWindowController> first = manager.windowController();
    ASSERT_TRUE(first);
    const auto firstClose = first->onClose;
    first->close(); // the manager forgets it; the object goes on the next event-loop turn
    EXPECT_EQ(manager.windowController(), nullptr);
    AIChatManager::openChat(nullptr);
    QPointer<AIChatWindowController> second = manager.windowController();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    firstClose(); // a late close callback of the old window
    EXPECT_EQ(manager.windowController(), second.data());
    second->close();
    settle();
    EXPECT_EQ(manager.windowController(), nullptr);
    EXPECT_FALSE(first);
}
