#include "AIChatTestFixture.h"
#include "FakeHttpServer.h"
#include "X11TestDriver.h"
#include "ai/chat/AIChatAttachmentTrayView.h"
#include "ai/chat/AIChatComposerTextView.h"
#include "ai/chat/AIChatImagePreviewWindowController.h"
#include "ai/chat/AIChatManager.h"
#include "ai/chat/AIChatMessageImageViews.h"
#include "ai/chat/AIChatMessageView.h"
#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/chat/AIChatModelPickerView.h"
#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatTranscriptView.h"
#include "ai/chat/AIChatWindowController.h"
#include "ai/chat/ChatContactSheet.h"
#include "support/Eventually.h"
#include "ui/PopoverWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSemaphore>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>

// The chat window driven as a user drives it: the pointer and the keys go through the X server.
namespace {
void clickAt(QPoint point, int clicks = 1) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
}

void click(const QWidget* widget, QPoint local = {-1, -1}, int clicks = 1) {
    clickAt(widget->mapToGlobal(local.x() < 0 ? widget->rect().center() : local), clicks);
}

// A picture of the screen for a person to look at, when GF_SHOT_DIR names a folder.
void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("GF_SHOT_DIR");
    if (!dir.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void key(const QString& name) {
    xdotool({QStringLiteral("key"), name});
}

void type(const QString& text) {
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

class AIChatWindowX11 : public AIChatFixture {
public:
    void SetUp() override {
        AIChatFixture::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
    }

    AIChatWindowController* open(std::optional<AIChatContext> c = std::nullopt) {
        window = std::make_unique<AIChatWindowController>(c ? *c : context(), store());
        window->resize(1040, 720);
        window->move(120, 60);
        window->present();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        // Placed by the window manager and drawn: a click aimed at a control meets it there.
        EXPECT_TRUE(waitUntilShownOnScreen(window.get()));
        return window.get();
    }

    // The images the user message carries, as its view shows them.
    int imagesShown(int row) {
        window->transcript()->flushPendingLayout();
        AIChatMessageView* view = window->transcript()->liveView(row);
        if (!view || !view->imageView())
            return 0;
        if (auto* strip = qobject_cast<AIChatAttachmentRowView*>(view->imageView()))
            return int(strip->cards().size());
        return 1;
    }

    QByteArray requestImage() const {
        for (const AIProviderMessage& message : provider->requests.last().messages)
            if (message.imagePNG)
                return *message.imagePNG;
        return {};
    }

    // The stored messages of the chat the window shows.
    QList<AIChatMessage> storedMessages() {
        const auto& session = window->conversation()->session();
        return session ? store().chatMessages(session->id) : QList<AIChatMessage>{};
    }

    std::unique_ptr<AIChatWindowController> window;
};
} // namespace

// An image removed at any moment of sending: what goes to the provider, what is stored and what the
// message shows are the same images. Once the images are being combined, removal is no longer offered.
TEST_F(AIChatWindowX11, RemovingAnImageAtEachMomentOfSending) {
    const QByteArray red = png(Qt::red), green = png(Qt::green), blue = png(Qt::blue), yellow = png(Qt::yellow);
    // The sheet waits for the test, so that "while the images are combined" is a moment the test holds.
    QSemaphore sheetMayStart;
    auto& maker = AIChatConversation::contactSheetMaker();
    const auto realMaker = maker;
    maker = [&](const QList<QByteArray>& images) {
        sheetMayStart.acquire();
        return ChatContactSheet::combineChatAttachmentImages(images);
    };
    enum class Moment { beforeReturn, whileCombining, whileAnswering };
    struct Case {
        const char* name;
        Moment moment;
        QList<QByteArray> sent;
    };
    const QList<Case> cases{
        {"removed before Return", Moment::beforeReturn, {red, green}},
        {"remove clicked while the images are combined", Moment::whileCombining, {red, green, blue}},
        {"an image added and removed while the answer streams", Moment::whileAnswering, {red, green, blue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider->requests.clear();
        AIChatWindowController* chat = open();
        chat->conversation()->addAttachments({red, green, blue});
        ASSERT_TRUE(waitUntil([&] { return chat->attachmentTray()->imageCount() == 3; }));
        ASSERT_TRUE(Eventually::queuedWorkRan()) << "the tray's layout never ran"; // its buttons are where they show
        shot(QStringLiteral("chat-tray"));
        const auto removeThird = [&] { click(chat->attachmentTray()->thumbnails()[2]->removeButton()); };

        if (c.moment == Moment::beforeReturn)
            removeThird();
        click(chat->composer());
        type(QStringLiteral("Compare these"));
        key(QStringLiteral("Return"));
        if (c.moment == Moment::whileCombining) {
            ASSERT_TRUE(waitUntil([&] { return chat->conversation()->isSending(); }));
            removeThird();
            EXPECT_EQ(chat->conversation()->pendingAttachments().size(), 3);
        }
        sheetMayStart.release();
        ASSERT_TRUE(waitUntil([&] { return provider->requests.size() == 1; }));
        if (c.moment == Moment::whileAnswering) {
            chat->conversation()->addAttachments({yellow});
            ASSERT_TRUE(waitUntil([&] { return chat->attachmentTray()->imageCount() == 1; }));
            click(chat->attachmentTray()->thumbnails()[0]->removeButton());
            ASSERT_TRUE(waitUntil([&] { return chat->conversation()->pendingAttachments().isEmpty(); }));
        }
        provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("They differ.")));
        provider->writer().finish();
        ASSERT_TRUE(waitUntil([&] { return !chat->conversation()->isSending(); }));

        const QByteArray sheet = *ChatContactSheet::combineChatAttachmentImages(c.sent);
        EXPECT_EQ(requestImage(), sheet) << "the request carries exactly the images the message shows";
        // The chat is saved on the history's worker once the answer ends.
        ASSERT_TRUE(waitUntil([&] { return !chat->conversation()->isSaving() && storedMessages().size() >= 2; }));
        const QList<AIChatMessage> stored = storedMessages();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[0].attachments, c.sent);
        EXPECT_EQ(stored[0].imagePNG.value_or(QByteArray()), sheet);
        EXPECT_TRUE(waitUntil([&] { return imagesShown(0) == int(c.sent.size()); })) << imagesShown(0);
        shot(QStringLiteral("chat-sent-images"));
        EXPECT_TRUE(chat->conversation()->pendingAttachments().isEmpty());
        window.reset();
    }
    maker = realMaker;
}

// A question sent while the user reads earlier messages higher up is brought into view, and so is its
// answer as it streams.
TEST_F(AIChatWindowX11, AQuestionSentWhileScrolledUpComesIntoView) {
    QList<AIChatMessage> earlier;
    for (int i = 0; i < 12; ++i) {
        AIChatMessage question;
        question.role = AIChatRole::user;
        question.text = QStringLiteral("Question %1").arg(i);
        AIChatMessage answer;
        answer.role = AIChatRole::assistant;
        answer.text = QStringLiteral("A long answer that fills the transcript.\n\n").repeated(4);
        earlier << question << answer;
    }
    AIChatSession session;
    session.id = QStringLiteral("earlier");
    session.title = QStringLiteral("Earlier");
    window = std::make_unique<AIChatWindowController>(context(), store(), session, earlier);
    window->resize(1040, 720);
    window->move(120, 60);
    window->present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitUntilShownOnScreen(window.get()));
    AIChatTranscriptView* transcript = window->transcript();
    QScrollBar* bar = transcript->verticalScrollBar();
    // Laid out and at its last message, where a chat opens: the wheel below starts from there.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    // The wheel, like a reader going back up.
    const QPoint over = transcript->mapToGlobal(transcript->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()), QStringLiteral("click"),
             QStringLiteral("--repeat"), QStringLiteral("40"), QStringLiteral("4")});
    ASSERT_TRUE(waitUntil([&] { return bar->value() < bar->maximum() / 2; }));

    click(window->composer());
    type(QStringLiteral("And now?"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return provider->requests.size() == 1; }));
    const int question = int(window->conversation()->messages().size()) - 2;
    const auto inView = [&](int row) {
        AIChatMessageView* view = transcript->liveView(row);
        return view && transcript->viewport()->rect().intersects(view->geometry());
    };
    EXPECT_TRUE(waitUntil([&] { return inView(question); })) << "the question is in view";
    provider->writer().yield(
        AIStreamEvent::makeText(QStringLiteral("Here is a longer answer.\n\n").repeated(20) + QStringLiteral("End.")));
    EXPECT_TRUE(waitUntil([&] { return inView(question + 1) && bar->value() == bar->maximum(); }))
        << "the answer is followed as it grows";
    provider->writer().finish();
    ASSERT_TRUE(waitUntil([&] { return !window->conversation()->isSending(); }));
}

// The keys of the model options, through the popover's own search field.
TEST_F(AIChatWindowX11, ModelOptionsKeys) {
    // Favourites first: the list reads Favorites, Vision Model, All Models, Text Model.
    ModelService::shared().toggleFavorite(QString::fromLatin1(kVisionModel), AIProviderID::openrouter);
    auto& fetch = AIChatModelOptionsPopover::fetcher();
    const auto realFetch = fetch;
    fetch = [](AIProviderID, std::function<void(const QList<AIModelInfo>&)>) {};
    const QString vision = QString::fromLatin1(kVisionModel);
    const QString text = QString::fromLatin1(kTextModel);
    enum class Action { typeThenReturn, doubleClickText, escapeWithText, escapeEmpty, downThenUpThenReturn };
    struct Case {
        const char* name;
        Action action;
        bool withImage; // an image waits: only vision-capable models, no typed ids
        const char* typed;
        QString chosen;
        bool stillOpen;
    };
    const QList<Case> cases{
        {"Return chooses the highlighted search match and closes", Action::typeThenReturn, false, "text", text, false},
        {"Return with nothing highlighted takes no typed id when images need vision", Action::typeThenReturn, true,
         "custom-model", vision, true},
        {"Return on the typed id's row uses it", Action::typeThenReturn, false, "custom-model",
         QStringLiteral("custom-model"), false},
        {"a double click chooses and closes", Action::doubleClickText, false, "", text, false},
        {"Escape with text clears the search and stays", Action::escapeWithText, false, "zzz", vision, true},
        {"Escape with an empty search closes", Action::escapeEmpty, false, "", vision, false},
        {"Up steps over a section header", Action::downThenUpThenReturn, false, "", vision, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIChatWindowController* chat = open();
        if (c.withImage) {
            chat->conversation()->addAttachments({png(Qt::red)});
            ASSERT_TRUE(waitUntil([&] { return chat->attachmentTray()->imageCount() == 1; }));
        }
        click(chat->modelChip());
        ASSERT_TRUE(waitUntil([&] { return chat->modelOptionsPopover() && chat->modelOptionsPopover()->isShown(); }));
        PopoverWindow* popover = chat->modelOptionsPopover();
        auto* options = qobject_cast<AIChatModelOptionsPopover*>(popover->contentWidget());
        ASSERT_TRUE(options);
        ASSERT_TRUE(waitUntil([&] { return options->searchField()->hasFocus(); }));
        if (*c.typed)
            type(QString::fromLatin1(c.typed));
        shot(QStringLiteral("chat-model-options"));
        switch (c.action) {
        case Action::typeThenReturn:
            key(QStringLiteral("Return"));
            break;
        case Action::doubleClickText: {
            const int row = int(options->rows().size()) - 1;
            ASSERT_EQ(options->rows()[row].model.id, text);
            QListView* list = options->tableView();
            click(list->viewport(), list->visualRect(list->model()->index(row, 0)).center(), 2);
            break;
        }
        case Action::escapeWithText:
        case Action::escapeEmpty:
            key(QStringLiteral("Escape"));
            break;
        case Action::downThenUpThenReturn:
            ASSERT_EQ(options->highlightedRow(), 1) << "the current model is highlighted";
            KeyTrail trail;
            key(QStringLiteral("Down"));
            ASSERT_TRUE(waitUntil([&] { return options->highlightedRow() != 1; }))
                << "Down moved nothing; " << trail.describe();
            EXPECT_EQ(options->highlightedRow(), 3) << "Down steps over the header";
            key(QStringLiteral("Up"));
            ASSERT_TRUE(waitUntil([&] { return options->highlightedRow() != 3; }))
                << "Up moved nothing; " << trail.describe();
            EXPECT_EQ(options->highlightedRow(), 1) << "Up steps over the header";
            key(QStringLiteral("Return"));
            break;
        }
        if (c.stillOpen) {
            // A letter typed after the keys reaches the search field once they have been handled.
            type(QStringLiteral("q"));
            ASSERT_TRUE(waitUntil([&] { return options->searchField()->text().endsWith(QLatin1Char('q')); }))
                << "the popover no longer takes keys";
        } else {
            ASSERT_TRUE(waitUntil([&] { return !popover->isShown(); })) << "the popover stayed open";
        }
        EXPECT_EQ(chat->conversation()->context().model, c.chosen);
        EXPECT_EQ(popover->isShown(), c.stillOpen);
        if (c.action == Action::escapeWithText) {
            EXPECT_EQ(options->searchField()->text(), QStringLiteral("q")) << "Escape cleared the search";
        }
        if (popover->isShown())
            popover->close();
        window.reset();
    }
    ModelService::shared().toggleFavorite(vision, AIProviderID::openrouter);
    fetch = realFetch;
}

// Looking at another provider's models in the options does not move the chat to that provider: the
// chat, its chip and its stored record stay on the provider it uses.
TEST_F(AIChatWindowX11, BrowsingProvidersLeavesTheChatsProviderAlone) {
    secrets.items.insert(QStringLiteral("anthropic_key"), "sk-test");
    // Anthropic answers through the cloud relay: signed in to the cloud.
    secrets.items.insert(QStringLiteral("glintframe_cloud_session"), "session");
    AIModelInfo local;
    local.id = QStringLiteral("llava");
    local.name = QStringLiteral("LLaVA");
    local.isVisionCapable = true;
    ModelService::shared().setCachedModels({local}, AIProviderID::anthropic);
    auto& fetch = AIChatModelOptionsPopover::fetcher();
    const auto realFetch = fetch;
    fetch = [](AIProviderID, std::function<void(const QList<AIModelInfo>&)>) {};

    AIChatWindowController* chat = open();
    ASSERT_TRUE(chat->conversation()->send(QStringLiteral("Hello")));
    provider->writer().finish();
    ASSERT_TRUE(waitUntil([&] { return !chat->conversation()->isSending(); }));
    const QString chipBefore = chat->modelChip()->text();

    click(chat->modelChip());
    ASSERT_TRUE(waitUntil([&] { return chat->modelOptionsPopover() && chat->modelOptionsPopover()->isShown(); }));
    auto* options = qobject_cast<AIChatModelOptionsPopover*>(chat->modelOptionsPopover()->contentWidget());
    ASSERT_TRUE(options && options->providerButton(AIProviderID::anthropic));
    click(options->providerButton(AIProviderID::anthropic));
    ASSERT_TRUE(waitUntil([&] { return options->browsingProvider() == AIProviderID::anthropic; }));
    EXPECT_EQ(options->rows().size(), 1) << "LLaVA is listed";
    ASSERT_TRUE(Eventually::queuedWorkRan()); // the picture below shows the list painted
    shot(QStringLiteral("chat-browsing-anthropic"));
    click(options->doneButton());
    ASSERT_TRUE(waitUntil([&] { return !chat->modelOptionsPopover()->isShown(); }));

    EXPECT_EQ(chat->conversation()->context().providerID, QStringLiteral("openrouter"));
    EXPECT_EQ(chat->conversation()->context().model, QString::fromLatin1(kVisionModel));
    EXPECT_EQ(chat->modelChip()->text(), chipBefore);
    ASSERT_TRUE(waitUntil([&] { return !chat->conversation()->isSaving() && !store().chatSessions().isEmpty(); }));
    const QList<AIChatSession> stored = store().chatSessions();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().providerID, QStringLiteral("openrouter"));
    fetch = realFetch;
}

// A thumbnail opens its preview over the chat window; Escape closes it, and the same preview comes back.
TEST_F(AIChatWindowX11, ThePreviewOpensCentredAndEscapeClosesIt) {
    AIChatWindowController* chat = open();
    chat->conversation()->addAttachments({png(Qt::darkBlue, QSize(4000, 3000))});
    ASSERT_TRUE(waitUntil([&] { return chat->attachmentTray()->imageCount() == 1; }));
    AIChatAttachmentThumbnailView* thumbnail = chat->attachmentTray()->thumbnails().first();
    click(thumbnail, QPoint(20, thumbnail->height() - 12));
    ASSERT_TRUE(waitUntil(
        [&] { return thumbnail->previewWindowController() && thumbnail->previewWindowController()->isVisible(); }));
    AIChatImagePreviewWindowController* preview = thumbnail->previewWindowController();
    EXPECT_EQ(preview->size(), QSize(960, 730));
    // Given the keys by the window manager, which places a window before it activates it.
    ASSERT_TRUE(waitUntil([&] { return preview->isActiveWindow(); }));
    ASSERT_TRUE(waitUntilShownOnScreen(preview));
    shot(QStringLiteral("chat-preview"));
    // Centred on the chat window (up to the height of the preview's title bar).
    const QPoint offset = preview->frameGeometry().center() - chat->frameGeometry().center();
    EXPECT_LE(std::abs(offset.x()), 3);
    EXPECT_LE(std::abs(offset.y()), 20);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !preview->isVisible(); }));
    EXPECT_TRUE(chat->isVisible());
    click(thumbnail, QPoint(20, thumbnail->height() - 12));
    ASSERT_TRUE(waitUntil([&] { return preview->isVisible(); }));
    EXPECT_EQ(thumbnail->previewWindowController(), preview) << "one preview, shown again";
    preview->close();
}

// The whole road with the real OpenRouter client on a loopback server: three pictures pasted, the third
// removed from the tray, the question sent. The server receives the first two on one sheet and the
// history keeps those two.
TEST_F(AIChatWindowX11, ThreePicturesOneRemovedReachTheServerAsTwo) {
    FakeHttpServer server;
    qputenv("GLINTFRAME_ENDPOINT_OPENROUTER", (server.baseUrl().toString() + QStringLiteral("/api/v1")).toUtf8());
    FakeHttpServer::Response answer;
    answer.contentType = QStringLiteral("text/event-stream");
    answer.body = "data: {\"choices\":[{\"delta\":{\"content\":\"Two colours.\"}}]}\n\ndata: [DONE]\n\n";
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/chat/completions"), answer);
    AIChatContext real = context();
    real.provider = AIChatManager::makeProvider(QStringLiteral("openrouter"));
    AIChatWindowController* chat = open(real);

    const QList<QColor> colours{QColor(220, 30, 30), QColor(30, 180, 60), QColor(40, 60, 220)};
    click(chat->composer());
    for (const QColor& colour : colours) {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(colour);
        QGuiApplication::clipboard()->setImage(picture);
        const int before = chat->attachmentTray()->imageCount();
        key(QStringLiteral("ctrl+v"));
        ASSERT_TRUE(waitUntil([&] { return chat->attachmentTray()->imageCount() == before + 1; }));
    }
    ASSERT_TRUE(Eventually::queuedWorkRan()) << "the tray's layout never ran"; // its buttons are where they show
    click(chat->attachmentTray()->thumbnails()[2]->removeButton());
    ASSERT_TRUE(waitUntil([&] { return chat->attachmentTray()->imageCount() == 2; }));
    click(chat->composer());
    type(QStringLiteral("Compare these"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    ASSERT_TRUE(waitUntil([&] { return !chat->conversation()->isSending(); }, 30000));
    qunsetenv("GLINTFRAME_ENDPOINT_OPENROUTER");

    QImage sent;
    const QJsonArray messages = QJsonDocument::fromJson(server.requests().constLast().body)
                                    .object()
                                    .value(QStringLiteral("messages"))
                                    .toArray();
    for (const QJsonValue& message : messages)
        for (const QJsonValue& part : message.toObject().value(QStringLiteral("content")).toArray()) {
            const QString url =
                part.toObject().value(QStringLiteral("image_url")).toObject().value(QStringLiteral("url")).toString();
            if (url.startsWith(QStringLiteral("data:image/png;base64,")))
                sent = QImage::fromData(QByteArray::fromBase64(url.mid(22).toLatin1()));
        }
    ASSERT_FALSE(sent.isNull()) << "the question carried no picture";
    const auto shows = [](const QImage& image, QColor colour) {
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(shows(sent, colours[0]));
    EXPECT_TRUE(shows(sent, colours[1]));
    EXPECT_FALSE(shows(sent, colours[2])) << "the removed picture was sent";
    // The chat is saved on the history's worker once the answer ends (on a busy machine, read too soon,
    // the history held no message yet).
    ASSERT_TRUE(waitUntil([&] { return !chat->conversation()->isSaving() && !storedMessages().isEmpty(); }))
        << "the question was never stored";
    const QList<AIChatMessage> stored = storedMessages();
    ASSERT_EQ(stored[0].attachments.size(), 2) << "the history keeps the pictures the message shows";
    EXPECT_TRUE(shows(QImage::fromData(stored[0].attachments[0]), colours[0]));
    EXPECT_TRUE(shows(QImage::fromData(stored[0].attachments[1]), colours[1]));
    EXPECT_EQ(imagesShown(0), 2);
}

namespace {
AIChatSession storedChat(const QString& id, const QString& title, const QDateTime& updated) {
    AIChatSession session;
    session.id = id;
    session.title = title;
    session.preview = QStringLiteral("About ") + title.toLower();
    session.actionName = QStringLiteral("New Chat");
    session.actionIcon = QStringLiteral("sparkles");
    session.providerID = QStringLiteral("openrouter");
    session.model = QString::fromLatin1(AIChatFixture::kVisionModel);
    session.createdAt = updated.addSecs(-600);
    session.updatedAt = updated;
    return session;
}

// Clicks the chat's row in the sidebar; true once the window shows that chat.
bool openFromSidebar(AIChatWindowController& window, const QString& id) {
    AIChatSidebarModel* model = window.sidebar()->model();
    QListView* list = window.sidebar()->list();
    // The sidebar lists the saved chats once it has read them (on a busy machine, a moment after the
    // window shows): the user clicks the chat once it is there.
    QModelIndex index;
    const bool listed = waitUntil([&] {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row).data(AIChatSidebarModel::SessionIDRole).toString() == id) {
                index = model->index(row);
                return true;
            }
        return false;
    });
    if (!listed)
        return false;
    list->scrollTo(index);
    QCoreApplication::processEvents();
    clickAt(list->viewport()->mapToGlobal(list->visualRect(index).center() - QPoint(40, 0)));
    return waitUntil([&] {
        const auto& session = window.conversation()->session();
        return session && session->id == id;
    });
}
} // namespace

// A saved chat of 240 messages, chosen in the sidebar, opens at its last message with the screenshot
// near the end shown; scrolling back up through it keeps the window's memory flat.
TEST_F(AIChatWindowX11, ALongSavedChatOpensAtItsLastMessageWithItsPictures) {
    const QByteArray red = png(QColor(220, 30, 30), QSize(800, 500));
    QList<AIChatMessage> messages;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-7200);
    for (int i = 0; i < 240; ++i) {
        AIChatMessage message;
        message.role = i % 2 == 0 ? AIChatRole::user : AIChatRole::assistant;
        message.text = message.role == AIChatRole::user
                           ? QStringLiteral("Question %1?").arg(i)
                           : QStringLiteral("## Answer %1\n\nSome **words** and a list:\n\n- one\n- two\n\n"
                                            "```\ncode(%1);\n```\n")
                                 .arg(i);
        message.createdAt = start.addSecs(i * 20);
        if (i % 40 == 0 || i == 238) {
            message.attachments = {red};
            message.imagePNG = red;
        }
        messages.append(message);
    }
    const AIChatSession longChat =
        storedChat(QStringLiteral("long"), QStringLiteral("Release review"), start.addSecs(240 * 20));
    store().saveChat(storedChat(QStringLiteral("short"), QStringLiteral("Small talk"), start),
                     {messages[0], messages[1]});
    store().saveChat(longChat, messages);
    open();
    ASSERT_TRUE(openFromSidebar(*window, longChat.id));
    AIChatTranscriptView* transcript = window->transcript();
    QScrollBar* bar = transcript->verticalScrollBar();
    const auto inView = [&](int index) {
        AIChatMessageView* view = transcript->liveView(index);
        return view && view->isVisible() && transcript->viewport()->rect().intersects(view->geometry());
    };
    ASSERT_TRUE(waitUntil([&] { return inView(239) && bar->value() == bar->maximum(); }))
        << "the last message is in view";
    EXPECT_EQ(transcript->rowCount(), 240);
    // The screenshot of the last question shows its picture once decoded, in the place laid out for it.
    AIChatMessageView* question = transcript->liveView(238);
    ASSERT_TRUE(question && question->imageView());
    auto* picture = qobject_cast<AIChatImageButton*>(question->imageView());
    ASSERT_TRUE(picture);
    const QSize laidOut = picture->size();
    EXPECT_EQ(laidOut, QSize(260, 163)) << "260 wide, as high as 800 × 500 asks";
    ASSERT_TRUE(waitUntil([&] { return !picture->shown().isNull(); }));
    EXPECT_EQ(picture->size(), laidOut);
    shot(QStringLiteral("chat-long-opened"));
    const QImage seen = picture->grab().toImage();
    EXPECT_EQ(seen.pixelColor(seen.width() / 2, seen.height() / 2), QColor(220, 30, 30));

    // The wheel, back up through the chat: the message views are reused, and what they held goes.
    const QPoint over = transcript->mapToGlobal(transcript->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()), QStringLiteral("click"),
             QStringLiteral("--repeat"), QStringLiteral("400"), QStringLiteral("--delay"), QStringLiteral("2"),
             QStringLiteral("4")});
    ASSERT_TRUE(waitUntil([&] { return bar->value() < bar->maximum() / 2; }));
    ASSERT_TRUE(Eventually::queuedWorkRan()); // views let go on the way are deleted on a later turn
    const qsizetype documents = transcript->findChildren<QTextDocument*>().size();
    EXPECT_LT(documents, 60) << "documents left behind by reused message views: " << documents;
}

// Typing a word in the sidebar's search field, key by key, lists the chats that hold it among 300;
// clicking one opens it, and emptying the field lists them all again.
TEST_F(AIChatWindowX11, TheSidebarFindsAChatByAWordOfItsTitle) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    AIChatMessage question;
    question.role = AIChatRole::user;
    question.text = QStringLiteral("Hello");
    const QStringList topics = {"Kernel panic", "Recipe for bread", "Layout of the form", "Python traceback"};
    for (int i = 0; i < 300; ++i)
        store().saveChat(storedChat(QStringLiteral("chat-%1").arg(i),
                                    topics[i % topics.size()] + QStringLiteral(" %1").arg(i), now.addSecs(-i * 3000)),
                         {question});
    const AIChatSession invoice =
        storedChat(QStringLiteral("invoice"), QStringLiteral("Quarterly Invoices"), now.addDays(-3));
    store().saveChat(invoice, {question});
    open();
    click(window->sidebar()->searchField());
    type(QStringLiteral("invoice"));
    const auto listed = [&] {
        QStringList rows;
        for (const AIChatSidebarModel::Item& item : window->sidebar()->model()->items())
            rows.append(item.text);
        return rows;
    };
    ASSERT_TRUE(waitUntil([&] { return window->sidebar()->searchField()->text() == QStringLiteral("invoice"); }));
    // The chats are listed once the sidebar has read them: then only the one found shows.
    const QStringList found{QStringLiteral("This Week"), QStringLiteral("Quarterly Invoices")};
    EXPECT_TRUE(waitUntil([&] { return listed() == found; })) << listed().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(openFromSidebar(*window, invoice.id));
    click(window->sidebar()->searchField());
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return window->sidebar()->searchField()->text().isEmpty(); }));
    EXPECT_EQ(
        std::count_if(window->sidebar()->model()->items().begin(), window->sidebar()->model()->items().end(),
                      [](const AIChatSidebarModel::Item& item) { return item.kind == AIChatSidebarModel::Kind::chat; }),
        301);
}
