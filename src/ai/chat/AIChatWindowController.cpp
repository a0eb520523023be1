/*
 * Builds and runs the chat window: a sidebar of stored chats beside a pane that stacks the
 * transcript, or a greeting while there are no messages, above a composer. User actions travel
 * through widget callbacks into conversation_, and its signals come back to the refresh and apply
 * methods, which redraw the title, sidebar, tray, status line and submit button. Reading stored
 * chats, loading picked files and decoding thumbnails run in the background and finish on the
 * window's side, where flags and counters track what is stale or still loading. The widgets must
 * be built before the signals are connected and the first refresh runs.
 */
#include "ai/chat/AIChatWindowController.h"

#include "ai/chat/AIChatAttachmentIntake.h"
#include "ai/chat/AIChatAttachmentTrayView.h"
#include "ai/chat/AIChatComposerTextView.h"
#include "ai/chat/AIChatConversation.h"
#include "ai/chat/AIChatHistoryPickerView.h"
#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/chat/AIChatModelPickerView.h"
#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatTranscriptModel.h"
#include "ai/chat/AIChatTranscriptView.h"
#include "ai/chat/ChatDisplayHelpers.h"
#include "platform/Appearance.h"
#include "platform/BackgroundThread.h"
#include "platform/FutureWatch.h"
#include "platform/IconSet.h"
#include "platform/ImageCodec.h"
#include "platform/NotificationCenter.h"
#include "ui/FileChooser.h"
#include "ui/PopoverWindow.h"
#include "ui/ScreenFit.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// The status line: one line that keeps the start of its text and elides the end; the whole text is
// in its tool tip.
class StatusLineLabel final : public QLabel {
public:
    explicit StatusLineLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Ignored lets the layout squeeze the label to whatever width is left, so a long status
        // cannot push the composer or the window wider. refresh() then cuts the text to that
        // width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAccessibleName(QStringLiteral("Status"));
    }
    void setStatusText(const QString& text) {
        full_ = text;
        setToolTip(text);
        setAccessibleDescription(text);
        refresh();
    }
    const QString& statusText() const { return full_; }
    // Measures the whole text, not the elided one that QLabel holds; otherwise a label that had
    // once been cut short would report the short width as its wish.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // The elision depends on the width, so it is redone from full_ at each resize; widening the
    // label brings back words that were cut before.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refresh();
    }

private:
    void refresh() { QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }
    QString full_;
};

// Judges by the window colour in the widget's palette. Lightness runs from 0 to 255, so a
// background of #202020 (32) counts as dark and one of #f0f0f0 (240) as light.
bool isDark(const QWidget* widget) {
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

// Builds the greeting shown while a chat has no messages. The badge is left blank here:
// applyAppearance finds it by its object name and gives it its colour and icon, so the two names
// must stay the same.
QWidget* makeEmptyState(QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(8);
    auto* badge = new QLabel(view);
    badge->setObjectName(QStringLiteral("AIChatEmptyBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(52, 52);
    auto* title = new QLabel(QStringLiteral("How can I help?"), view);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(16.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle =
        new QLabel(QStringLiteral("Ask anything, or attach a screenshot to chat about what’s on your screen."), view);
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setFixedWidth(340);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    auto* footer = new QLabel(QStringLiteral("Chat history stays on this computer"), view);
    footer->setObjectName(QStringLiteral("AIChatEmptyFooter"));
    QFont small = footer->font();
    small.setPointSizeF(8.5);
    footer->setFont(small);
    footer->setForegroundRole(QPalette::PlaceholderText);
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(title);
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(footer);
    return view;
}
} // namespace

// Returns a reference to one process-wide function, so assigning to it replaces the file dialog
// for each later use by attachFromLocalFiles. A replacement may return an empty list, which is
// taken as a cancelled dialog.
std::function<QStringList(QWidget*)>& AIChatWindowController::fileChooser() {
    static std::function<QStringList(QWidget*)> chooser = [](QWidget* parent) {
        return FileChooser::openFiles(parent, QStringLiteral("Attach Image"),
                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.webp)"));
    };
    return chooser;
}

AIChatWindowController::AIChatWindowController(const AIChatContext& context, std::optional<HistoryStore> store,
                                               std::optional<AIChatSession> session,
                                               std::optional<QList<AIChatMessage>> messages, QWidget* parent)
    : QMainWindow(parent),
      conversation_(new AIChatConversation(context, std::move(store), std::move(session), std::move(messages), this)),
      model_(new AIChatTranscriptModel(conversation_, this)) {
    setObjectName(QStringLiteral("AIChatWindow"));
    // Closing hides the window and leaves the object alive, so whoever owns it has to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Glintframe Chat"));
    setMinimumSize(820, 560);
    resize(1040, 720);
    conversation_->confirmDeletion = [this](const QString& message, const QString& informative,
                                            const QString& confirm) {
        return ChatDisplayHelpers::confirmDestructiveDeletion(message, informative, confirm, true, this);
    };
    conversation_->presentError = [this](const QString& message) {
        QMessageBox::warning(this, QStringLiteral("Glintframe Chat"), message);
    };
    // Has to come before the connections below: transcript_ is itself a receiver, and the slots
    // use the composer, tray and sidebar without checking that they exist.
    buildLayout();
    WindowShortcuts::install(this);
    ScreenFit::install(this);

    connect(conversation_, &AIChatConversation::chromeChanged, this, &AIChatWindowController::refreshChrome);
    connect(conversation_, &AIChatConversation::sidebarChanged, this, &AIChatWindowController::reloadSidebar);
    connect(conversation_, &AIChatConversation::attachmentsChanged, this,
            &AIChatWindowController::refreshAttachmentTray);
    connect(conversation_, &AIChatConversation::sendingChanged, this, &AIChatWindowController::applySending);
    connect(conversation_, &AIChatConversation::statusChanged, this, &AIChatWindowController::applyStatus);
    connect(conversation_, &AIChatConversation::composerClearRequested, this, [this] { composer_->clear(); });
    connect(conversation_, &AIChatConversation::focusComposerRequested, this, &AIChatWindowController::focusComposer);
    connect(conversation_, &AIChatConversation::conversationReset, this, &AIChatWindowController::refreshChrome);
    connect(conversation_, &AIChatConversation::messageAppended, this, &AIChatWindowController::refreshChrome);
    // A question the user sends, and its answer, come into view even when the transcript was scrolled
    // up to read earlier messages.
    connect(conversation_, &AIChatConversation::messageAppended, transcript_, &AIChatTranscriptView::followLatest);

    // A change only marks the list as stale. The reading waits for the next reloadSidebar, so a
    // burst of changes does not cause a burst of reads.
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(HistoryNotifications::historyDidChange), this,
                                                    [this](const Notification&) { storedSessionsStale_ = true; });

    // The signals connected above report later changes only, so the state the conversation already
    // has is brought into the widgets once by hand.
    refreshAttachmentTray();
    refreshChrome();
    applySending(conversation_->isSending());
    applyStatus();
    reloadSidebar();
}

AIChatWindowController::~AIChatWindowController() = default;

PopoverWindow* AIChatWindowController::modelOptionsPopover() const {
    return modelPopover_.data();
}

PopoverWindow* AIChatWindowController::historyPickerPopover() const {
    return historyPopover_.data();
}

// Page 0 is the greeting because buildLayout adds it before the transcript. refreshChrome picks
// its page by the same order, so the two addWidget calls must not be swapped.
QWidget* AIChatWindowController::emptyState() const {
    return transcriptStack_->widget(0);
}

void AIChatWindowController::buildLayout() {
    auto* toolbar = addToolBar(QStringLiteral("Chat"));
    toolbar->setObjectName(QStringLiteral("GlintframeChatToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Disabling the toggle action keeps the user from hiding the toolbar, and New Chat with it,
    // through the main window's context menu.
    toolbar->toggleViewAction()->setEnabled(false);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    // Exactly Ctrl+N: shortcut matching compares the whole modifier set, so Ctrl+Shift+N and
    // Ctrl+Alt+N do not start a chat. (Qt reports no Caps Lock state: a capital N typed with Caps Lock
    // on is the same key and starts one too.)
    newChat_ = toolbar->addAction(QStringLiteral("New Chat"), this, &AIChatWindowController::startNewChat);
    newChat_->setToolTip(QStringLiteral("New Chat (Ctrl+N)"));
    newChat_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newChat_->setShortcutContext(Qt::WindowShortcut);

    sidebar_ = new AIChatSidebarView(this);
    sidebar_->setMinimumWidth(240);
    sidebar_->setMaximumWidth(320);
    // The callbacks below are kept by other objects, so they hold a QPointer and not a bare this:
    // it turns null when the window is destroyed, and a late call then does nothing.
    QPointer<AIChatWindowController> self(this);
    sidebar_->onSelectSession = [self](const QString& id) {
        if (self)
            self->conversation_->selectSession(id);
    };
    sidebar_->onDeleteSession = [self](const QString& id) {
        if (self)
            self->conversation_->deleteSession(id);
    };
    sidebar_->onClearHistory = [self] {
        if (self)
            self->conversation_->clearHistory();
    };

    auto* pane = new QWidget(this);
    // Together with the sidebar's minimum of 240 this needs 760 pixels, which fits the window's
    // minimum width of 820 with room for the splitter handle.
    pane->setMinimumWidth(520);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    transcriptStack_ = new QStackedWidget(pane);
    transcript_ = new AIChatTranscriptView(model_, transcriptStack_);
    transcript_->onRegenerate = [self](const QUuid& id) {
        if (self)
            self->conversation_->regenerate(id);
    };
    transcriptStack_->addWidget(makeEmptyState(transcriptStack_));
    transcriptStack_->addWidget(transcript_);
    paneLayout->addWidget(transcriptStack_, 1);
    paneLayout->addWidget(buildComposer());

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(pane);
    // The pane takes the extra width when the window grows, and the sidebar keeps its own. The
    // starting sizes, 260 and 780, add up to the initial window width of 1040.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({260, 780});
    setCentralWidget(splitter_);
    // Comes last because it styles the composer surface, attach button and submit button, which
    // buildComposer has made by now, and looks up the greeting's badge among the window's
    // children.
    applyAppearance();
}

QWidget* AIChatWindowController::buildComposer() {
    auto* container = new QWidget(this);
    auto* outer = new QHBoxLayout(container);
    outer->setContentsMargins(24, 6, 24, 18);
    composerSurface_ = new QFrame(container);
    composerSurface_->setObjectName(QStringLiteral("AIChatComposerSurface"));
    composerSurface_->setMaximumWidth(736);
    outer->addWidget(composerSurface_);
    auto* stack = new QVBoxLayout(composerSurface_);
    stack->setContentsMargins(12, 10, 10, 10);
    stack->setSpacing(6);

    tray_ = new AIChatAttachmentTrayView(composerSurface_);
    QPointer<AIChatWindowController> self(this);
    // The index counts the thumbnails on show, not the pending attachments, so trayPositions_
    // translates it. With three attachments of which the second is still decoding, the tray shows
    // two and trayPositions_ is {0, 2}: removing thumbnail 1 removes attachment 2. The range check
    // drops an index that no longer matches the tray.
    tray_->onRemove = [self](int index) {
        if (self && index >= 0 && index < self->trayPositions_.size())
            self->conversation_->removeAttachment(self->trayPositions_[index]);
    };
    warning_ = new QLabel(QStringLiteral("Current model doesn’t support vision, so it can’t process images."),
                          composerSurface_);
    warning_->setAccessibleName(QStringLiteral("Image attachment warning"));
    warning_->setStyleSheet(QStringLiteral("color: #e08a00; font-weight: 500;"));
    warning_->hide();

    composer_ = new AIChatComposerTextView(composerSurface_);
    composer_->onSubmit = [self] {
        if (self)
            self->send();
    };
    composer_->onTextChange = [self] {
        if (self)
            self->updateSubmitState();
    };
    composer_->onPasteImages = [self](const QList<QByteArray>& images) {
        if (self)
            self->conversation_->addAttachments(images);
    };
    // The delta is added to the counter that attachFromLocalFiles uses too. Each increase has to
    // be matched later by an equal decrease, or the tray goes on showing images as loading.
    composer_->onImagesLoading = [self](int delta) {
        if (!self)
            return;
        self->intakeLoading_ += delta;
        self->showTrayLoading();
    };
    composer_->onFilesTooLarge = [self](const QStringList& files) {
        if (self)
            self->conversation_->showAttachmentWarning(AIChatAttachmentIntake::tooLargeMessage(files));
    };

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    attach_ = new QToolButton(composerSurface_);

    attach_->setToolTip(QStringLiteral("Add image (Local files or History)"));
    attach_->setAccessibleName(QStringLiteral("Attach image"));
    attach_->setAutoRaise(true);
    attach_->setFixedSize(28, 28);
    connect(attach_, &QToolButton::clicked, this, &AIChatWindowController::showAttachMenu);
    chip_ = new AIChatModelPickerView(composerSurface_);
    chip_->showsProvider = false;
    chip_->onClick = [self] {
        if (self)
            self->showModelOptions();
    };
    // applyStatus casts status_ back to StatusLineLabel without a check, so this member must not
    // be given any other kind of label.
    status_ = new StatusLineLabel(composerSurface_);
    status_->hide();
    submit_ = new QPushButton(composerSurface_);
    submit_->setObjectName(QStringLiteral("AIChatSubmitButton"));
    submit_->setFixedSize(28, 28);
    // One button does both jobs. The state is asked at the moment of the click, so it follows the
    // conversation and not the icon last drawn.
    connect(submit_, &QPushButton::clicked, this, [this] {
        if (conversation_->isSending())
            conversation_->stop();
        else
            send();
    });
    bottom->addWidget(attach_);
    bottom->addWidget(chip_);
    bottom->addStretch(0);
    bottom->addWidget(status_, 1);
    bottom->addSpacing(4);
    bottom->addWidget(submit_);

    stack->addWidget(tray_);
    stack->addWidget(warning_);
    stack->addWidget(composer_);
    stack->addLayout(bottom);
    return container;
}

// Runs once at the end of buildLayout and again at each palette change, because the colours are
// written into style sheets and pixmaps that do not follow the palette by themselves. The alpha
// values are out of 255: 15 is about 6 %, 26 about 10 % and 31 about 12 %.
void AIChatWindowController::applyAppearance() {
    const bool dark = isDark(this);
    const QString surface = dark ? QStringLiteral("rgba(255,255,255,15)") : QStringLiteral("palette(base)");
    const QString outline = dark ? QStringLiteral("rgba(255,255,255,26)") : QStringLiteral("rgba(0,0,0,26)");
    composerSurface_->setStyleSheet(QStringLiteral("#AIChatComposerSurface { background: %1; border: 1px solid %2; "
                                                   "border-radius: 20px; }")
                                        .arg(surface, outline));
    const QColor accent = palette().color(QPalette::Highlight);
    if (auto* badge = findChild<QLabel*>(QStringLiteral("AIChatEmptyBadge"))) {
        badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,31); border-radius: 15px;")
                                 .arg(accent.red())
                                 .arg(accent.green())
                                 .arg(accent.blue()));
        badge->setPixmap(
            IconSet::pixmap(QStringLiteral("sparkles"), 22, accent, SymbolWeight::semibold, devicePixelRatioF()));
    }
    attach_->setIcon(IconSet::icon(QStringLiteral("plus"), Appearance::color(SystemColor::secondaryLabel, this), 13,
                                   SymbolWeight::medium));
    attach_->setIconSize(QSize(15, 15));
    // The submit button's fill is also derived from the palette, so it has to be rebuilt along
    // with the rest.
    updateSubmitState();
}

void AIChatWindowController::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The check on composerSurface_ lets a palette change that arrives before the composer is
    // built pass without touching widgets that do not exist yet.
    if (event->type() == QEvent::PaletteChange && composerSurface_)
        applyAppearance();
}

void AIChatWindowController::present() {
    // Read before show(), which would make it true. A window that was hidden gets centred, while
    // one already open stays where the user has put it and is just raised.
    const bool wasVisible = isVisible();
    show();
    if (!wasVisible)
        WindowPlacement::centreOnScreen(this, screen());
    raise();
    activateWindow();
    focusComposer();
}

void AIChatWindowController::startConversation(const AIChatContext& context) {
    conversation_->startConversation(context);
}

void AIChatWindowController::loadSession(const AIChatContext& context, const AIChatSession& session,
                                         const QList<AIChatMessage>& messages) {
    conversation_->loadSession(context, session, messages);
}

void AIChatWindowController::startNewChat() {
    conversation_->startNewChat();
}

// Hands over the text without clearing the field. The composer is emptied when the conversation
// emits composerClearRequested, so the text stays in place until then.
void AIChatWindowController::send() {
    conversation_->send(composer_->toPlainText());
}

void AIChatWindowController::refreshChrome() {
    setWindowTitle(conversation_->windowTitle());
    const AIChatContext& context = conversation_->context();
    chip_->update(context.providerID, context.model, context.reasoningEffort);
    const QString placeholder = conversation_->composerPlaceholder();
    // This method runs for each appended message and each tray refresh, so the comparison saves
    // setting and repainting a placeholder that has not changed.
    if (composer_->placeholderText() != placeholder) {
        composer_->setPlaceholderText(placeholder);
        // The text field draws its placeholder only when it repaints, which a new placeholder does not
        // ask for by itself.
        composer_->viewport()->update();
    }
    transcriptStack_->setCurrentIndex(conversation_->messages().isEmpty() ? 0 : 1);
}

// Shows the list from the last read at once, which also brings the current session's id up to
// date, then starts a new read if the list is stale. One read runs at a time: a call made during
// it just shows the old list and returns.
void AIChatWindowController::reloadSidebar() {
    showStoredSessions();
    if (!storedSessionsStale_ || readingStoredSessions_)
        return;
    // Read off this thread (thousands of chats, or a history another program holds); the list shown
    // stays until the new one is read.
    storedSessionsStale_ = false;
    // The stale flag is cleared before the read starts, so finding it set at the end means the
    // history changed while it was being read. Clearing it afterwards would lose that change.
    readingStoredSessions_ = true;
    QPointer<AIChatWindowController> self(this);
    whenFinished(conversation_->readStoredSessions(), this, [self](const std::optional<QList<AIChatSession>>& read) {
        if (!self)
            return;
        self->readingStoredSessions_ = false;
        const bool changedMeanwhile = self->storedSessionsStale_;
        // A failed read carries no value, and the sessions already listed are then kept instead of
        // being replaced by an empty list.
        if (read)
            self->storedSessions_ = *read;
        // Nothing listed may also be a read that failed: the next reload tries again.
        self->storedSessionsStale_ = !read || read->isEmpty();
        self->showStoredSessions();
        // The result may predate the change, so it is read again straight away. The flag is set
        // anew because the line above may have cleared it. A failed or empty read with no change
        // does not loop here; it waits for the next reload.
        if (changedMeanwhile) {
            self->storedSessionsStale_ = true;
            self->reloadSidebar();
        }
    });
}

void AIChatWindowController::showStoredSessions() {
    const auto& session = conversation_->session();
    sidebar_->setSessions(storedSessions_, session ? std::optional<QString>(session->id) : std::nullopt);
}

// Rebuilds the tray from the pending attachments. Thumbnails are looked up by the address of the
// image bytes: copies of a QByteArray share one buffer, and the entry's own copy keeps that buffer
// alive, so its address cannot pass to another image while the entry exists.
void AIChatWindowController::refreshAttachmentTray() {
    // Each waiting image is decoded once, off this thread; a paste, a removal or a model choice only
    // shows again the thumbnails already made.
    QHash<const char*, TrayThumbnail> kept;
    QList<QImage> images;
    QList<QByteArray> sources;
    trayPositions_.clear();
    int decoding = 0;
    const QList<AIChatPendingAttachment>& pending = conversation_->pendingAttachments();
    for (int position = 0; position < pending.size(); ++position) {
        const QByteArray& data = pending[position].data;
        auto known = trayThumbnails_.constFind(data.constData());
        if (known == trayThumbnails_.constEnd() || known->source.size() != data.size()) {
            // Adds an undecoded entry for this image, so the lookup is repeated: the insertion may
            // have moved the table, and the old iterator pointed at no entry or at a different
            // one.
            decodeThumbnail(data);
            known = trayThumbnails_.constFind(data.constData());
        }
        const TrayThumbnail thumbnail = *known;
        kept.insert(data.constData(), thumbnail);
        if (!thumbnail.decoded) {
            ++decoding;
            continue;
        }
        // A decoded entry with a null image is one that could not be decoded. It gets no thumbnail
        // and is no longer counted as loading, but it still takes up a place in the pending list.
        if (thumbnail.image.isNull())
            continue;
        images.append(thumbnail.image);
        sources.append(data);
        trayPositions_.append(position);
    }
    // Keeps just the entries met in this pass, so the thumbnails and bytes of removed attachments
    // are released. A decode still running for one of them finds no entry when it ends and is
    // dropped.
    trayThumbnails_ = kept;
    thumbnailsDecoding_ = decoding;
    tray_->setRemovalEnabled(conversation_->canChangeAttachments());
    tray_->setImages(images, sources);
    showTrayLoading();
    // Images still decoding count as well, so the warning does not wait for the first thumbnail to
    // appear.
    warning_->setVisible((!images.isEmpty() || decoding > 0) && conversation_->showsVisionWarning());
    updateSubmitState();
    refreshChrome();
}

void AIChatWindowController::decodeThumbnail(const QByteArray& source) {
    // The entry goes in before the decoding starts. Any refresh in the meantime finds it marked as
    // undecoded and counts it as loading instead of starting a second decode of the same bytes.
    trayThumbnails_.insert(source.constData(), TrayThumbnail{source, {}, false});
    QPointer<AIChatWindowController> self(this);
    whenFinished(
        QtConcurrent::run(&BackgroundThread::pool(), [source] { return ImageCodec::decodeBytes(source, 160); }), this,
        [self, source](const QImage& image) {
            if (!self)
                return;
            const auto entry = self->trayThumbnails_.find(source.constData());
            // The image was removed meanwhile (or replaced by other bytes at that place).
            if (entry == self->trayThumbnails_.end() || entry->source.constData() != source.constData() ||
                entry->decoded)
                return;
            entry->image = image;
            // Set even when the image came back null, so bytes that cannot be decoded are not
            // tried again at each refresh.
            entry->decoded = true;
            self->refreshAttachmentTray();
        });
}

// Adds up two stages an image passes through: files being read, then thumbnails being decoded.
// Three files being read while one pasted image decodes show as 4.
void AIChatWindowController::showTrayLoading() {
    tray_->setLoadingCount(intakeLoading_ + thumbnailsDecoding_);
}

void AIChatWindowController::updateSubmitState() {
    const bool sending = conversation_->isSending();
    // Text made of spaces alone does not enable the button, but a pending attachment does without
    // any text. While sending it stays enabled, since it is then the way to stop. This has to come
    // before the icon and style below, which both ask isEnabled().
    submit_->setEnabled(!composer_->toPlainText().trimmed().isEmpty() ||
                        !conversation_->pendingAttachments().isEmpty() || sending);
    submit_->setIcon(
        IconSet::icon(sending ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up"),
                      submit_->isEnabled() ? QColor(Qt::white) : Appearance::color(SystemColor::tertiaryLabel, this),
                      sending ? 9 : 12, SymbolWeight::bold));
    const QString label = sending ? QStringLiteral("Stop response") : QStringLiteral("Send message");
    submit_->setToolTip(label);
    submit_->setAccessibleName(label);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor disabled = palette().color(QPalette::WindowText);
    disabled.setAlphaF(0.08);
    // The radius of 14 is half the button's fixed 28 pixels, which makes it a circle. The disabled
    // colour is written as HexArgb because the plain name() leaves out the alpha, and the faint 8
    // % tint would turn solid.
    submit_->setStyleSheet(
        submit_->isEnabled()
            ? QStringLiteral("QPushButton { background: %1; color: white; border-radius: 14px; font-weight: bold; }")
                  .arg(accent.name())
            : QStringLiteral("QPushButton { background: %1; color: gray; border-radius: 14px; }")
                  .arg(disabled.name(QColor::HexArgb)));
}

// Locks the text while an answer is under way, and lets updateSubmitState turn the send button
// into a stop button or back.
void AIChatWindowController::applySending(bool sending) {
    composer_->setReadOnly(sending);
    updateSubmitState();
}

void AIChatWindowController::applyStatus() {
    const AIChatConversation::Status& status = conversation_->status();
    static_cast<StatusLineLabel*>(status_)->setStatusText(status.text);
    QString color;
    switch (status.tone) {
    case AIChatConversation::StatusTone::secondary:
        color = QStringLiteral("palette(placeholder-text)");
        break;
    case AIChatConversation::StatusTone::warning:
        color = QStringLiteral("#e08a00");
        break;
    case AIChatConversation::StatusTone::error:
        color = QStringLiteral("#e5484d");
        break;
    }
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    // An empty text hides the label even if the status asks to be visible.
    status_->setVisible(status.visible && !status.text.isEmpty());
}

// Leaves the focus where it is while a response is running. The cursor is moved when the field is
// empty and not otherwise, so coming back to a half-written message keeps the user's place in it.
void AIChatWindowController::focusComposer() {
    if (conversation_->hasResponseTask())
        return;
    if (composer_->toPlainText().isEmpty())
        composer_->moveCursor(QTextCursor::Start);
    composer_->setFocus(Qt::OtherFocusReason);
}

void AIChatWindowController::keyPressEvent(QKeyEvent* event) {
    // Just a plain Escape counts; with a modifier it goes on to QMainWindow. Key events reach this
    // handler when the focused child has not accepted them, so a child can use Escape for itself
    // first.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape stops an answer; with nothing running it closes the window.
        if (conversation_->hasResponseTask())
            conversation_->stop();
        else
            close();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void AIChatWindowController::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // A window can get more than one close event. Once closed_ is set, the steps below are
    // skipped, so the conversation is not closed twice.
    if (closed_)
        return;
    closed_ = true;
    // A streaming answer ends as stopped and is saved before the window goes.
    conversation_->close();
    if (modelPopover_)
        modelPopover_->close();
    if (historyPopover_)
        historyPopover_->close();
    // The callback is moved into a local and the member emptied before the call, so it runs at
    // most once and may set onClose again while running. It comes last so that the conversation
    // and popovers have been told to close by the time the owner hears of it.
    if (auto callback = std::exchange(onClose, nullptr))
        callback();
}

// Does nothing while a response runs, and otherwise works as a toggle: a click on the chip with
// the popover open closes it.
void AIChatWindowController::showModelOptions() {
    if (conversation_->hasResponseTask())
        return;
    if (modelPopover_ && modelPopover_->isShown()) {
        modelPopover_->close();
        return;
    }
    const AIChatContext& context = conversation_->context();
    // A stored provider id that is not recognised falls back to openrouter, so the popover has a
    // provider to start from.
    const AIProviderID provider = AIProviders::fromRawValue(context.providerID).value_or(AIProviderID::openrouter);
    QPointer<AIChatWindowController> self(this);
    AIChatModelOptionsPopover::Callbacks callbacks;
    callbacks.onProviderSelected = [self](AIProviderID id, const QString& model) {
        if (self)
            self->conversation_->selectProvider(id, model);
    };
    callbacks.onModelSelected = [self](const QString& model) {
        if (self)
            self->conversation_->selectModel(model);
    };
    callbacks.onReasoningEffortSelected = [self](AIReasoningEffort effort) {
        if (self)
            self->conversation_->selectReasoningEffort(effort);
    };
    // A popover closed earlier may still exist, so it is disposed of before the pointer is
    // overwritten. deleteLater waits for the event loop, as the old popover may still be handling
    // an event.
    if (modelPopover_)
        modelPopover_->deleteLater();
    modelPopover_ =
        AIChatModelOptionsPopover::present(chip_, provider, context.model, context.reasoningEffort,
                                           conversation_->requiresVisionCapableModel(), std::move(callbacks));
}

void AIChatWindowController::showAttachMenu() {
    if (historyPopover_) {
        historyPopover_->close();
        historyPopover_->deleteLater();
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("Add from Local Files…"), this, &AIChatWindowController::attachFromLocalFiles);
    menu.addAction(QStringLiteral("Add Screenshots from History…"), this, &AIChatWindowController::attachFromHistory);
    // exec() blocks in its own event loop until the menu closes, which is why the menu can live on
    // the stack. It opens 4 pixels under the button: with a height of 28, at y = 32 in the
    // button's coordinates.
    menu.exec(attach_->mapToGlobal(QPoint(0, attach_->height() + 4)));
}

void AIChatWindowController::attachFromLocalFiles() {
    const QStringList chosen = fileChooser()(this);
    if (chosen.isEmpty())
        return;
    QStringList files;
    QStringList tooLarge;
    // Files that are too large are named in a warning and do not hold up the others. Of five
    // chosen files with two too large, the warning lists two and the remaining three are loaded.
    for (const QString& file : chosen)
        (AIChatAttachmentIntake::isTooLargeImageFile(file) ? tooLarge : files).append(file);
    if (!tooLarge.isEmpty())
        conversation_->showAttachmentWarning(AIChatAttachmentIntake::tooLargeMessage(tooLarge));
    if (files.isEmpty())
        return;
    QPointer<AIChatWindowController> self(this);
    const int count = int(files.size());
    intakeLoading_ += count;
    showTrayLoading();
    // The watcher belongs to the window, so destroying the window ends the wait and the handler is
    // not called. The handler is connected before setFuture, so a load that finishes at once is
    // not missed.
    auto* watcher = new QFutureWatcher<QList<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, count] {
        watcher->deleteLater();
        if (!self)
            return;
        // Takes off the number added at the start, however many images came back, so the counter
        // balances. This is done before the images are added, because from then on they are
        // counted as thumbnails being decoded and would otherwise count twice.
        self->intakeLoading_ -= count;
        self->showTrayLoading();
        self->conversation_->addAttachments(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(),
                                         [files] { return AIChatAttachmentIntake::loadImageFilesAsPNG(files); }));
}

void AIChatWindowController::attachFromHistory() {
    if (historyPopover_) {
        historyPopover_->close();
        historyPopover_->deleteLater();
    }
    // Tell the picker what is already attached. An attachment without a session id is known by its
    // bytes alone, so both sets are passed.
    QSet<QString> selected;
    QSet<QByteArray> attached;
    for (const AIChatPendingAttachment& attachment : conversation_->pendingAttachments()) {
        if (attachment.sessionID)
            selected.insert(*attachment.sessionID);
        attached.insert(attachment.data);
    }
    auto* picker = new AIChatHistoryPickerView(conversation_->historyStore(), selected, attached);
    auto* popover = new PopoverWindow(this);
    popover->setObjectName(QStringLiteral("AIChatHistoryPickerPopover"));
    popover->setContentWidget(picker);
    popover->setContentSize(QSize(400, 460));
    QPointer<AIChatWindowController> self(this);
    QPointer<PopoverWindow> weakPopover(popover);
    // Closes the popover first and then adds the images. Both are held by QPointer, since either
    // may be gone when the user confirms.
    picker->onAttach = [self, weakPopover](const QList<AIChatHistoryAttachment>& picked) {
        if (weakPopover)
            weakPopover->close();
        if (self)
            self->conversation_->applyHistoryAttachments(picked);
    };
    picker->onCancel = [weakPopover] {
        if (weakPopover)
            weakPopover->close();
    };
    // Remembered so that opening the attach menu or the picker again can close this one first. It
    // opens above the button because the composer sits at the bottom of the window.
    historyPopover_ = popover;
    popover->showRelativeTo(attach_, attach_->rect(), PopoverWindow::Edge::above);
}
