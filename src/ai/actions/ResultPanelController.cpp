/*
 * Builds the result card once at construction, then keeps its text view, status line and Insert
 * button in step with the answer. update takes the whole text so far and showError a failure; both
 * maintain the flags canInsert reads and end in refreshInsert. Counts of long texts are made on a
 * pool thread and dropped if a later update or an error has overtaken them. Button clicks and the
 * text view's callbacks meet in the same methods, which run the handlers given at creation and
 * close the card.
 */
#include "ai/actions/ResultPanelController.h"

#include "core/GraphemeText.h"
#include "platform/Appearance.h"
#include "platform/BackgroundThread.h"
#include "platform/IconSet.h"
#include "ui/HUDAccessoryButtons.h"
#include "ui/ModelBadgeView.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Up to this length the counts are made at once (well under a millisecond); longer texts on a worker.
constexpr qsizetype lengthCountedAtOnce = 16 * 1024;
} // namespace

ResultPanelController::ResultPanelController(const QString& actionName, const QString& model, const QString& actionIcon,
                                             TextHandler onInsert, TextHandler onCopy,
                                             std::function<void()> onContinueInChat, QObject* parent)
    : QObject(parent), actionName_(actionName), model_(model), actionIcon_(actionIcon), onInsert_(std::move(onInsert)),
      onCopy_(std::move(onCopy)), onContinueInChat_(std::move(onContinueInChat)) {
    // Must come after the initialisers: build reads the name, model and icon, and decides by
    // onContinueInChat_ whether there is a chat button.
    build();
}

// content_ is a QPointer and reads null once a host has deleted the widget, so the test below
// never touches a dead one.
ResultPanelController::~ResultPanelController() {
    // The HUD deletes the content it hosts; one that was never hosted goes with the controller.
    if (content_ && !content_->parent())
        delete content_;
}

// Uses no members, which lets update run it on a worker thread. "Hi" when done gives "Ready · 1
// word · 2 chars".
QString ResultPanelController::statusText(const QString& text, bool isDone) {
    const QString progress = isDone ? QStringLiteral("Ready") : QStringLiteral("Streaming…");
    if (text.isEmpty())
        return progress;
    const qsizetype words = GraphemeText::wordCount(text);
    return QStringLiteral("%1 · %2 %3 · %4 chars")
        .arg(progress)
        .arg(words)
        .arg(words == 1 ? QStringLiteral("word") : QStringLiteral("words"))
        .arg(GraphemeText::count(text));
}

QString ResultPanelController::statusLine() const {
    return status_ ? status_->text() : QString();
}

// Stays true while the answer streams and after an error that follows some text; only an error
// standing in for the answer turns it off.
bool ResultPanelController::canInsert() const {
    return !showsErrorWithoutAnswer_;
}

void ResultPanelController::update(const QString& text, bool isDone) {
    text_ = text;
    isDone_ = isDone;
    // A new text ends any earlier error state, so Insert can be enabled again after showError.
    showsErrorWithoutAnswer_ = false;
    showsError_ = false;
    textView_->setText(text);
    // Comes after setText because a long text's lines arrive later: this turns on following the
    // end, and the view then keeps up as they come in.
    textView_->scrollToEnd();
    // Takes back the colour, and below it the wrapping and size policy, that showError may have
    // set.
    status_->setStyleSheet(QString());
    status_->setForegroundRole(QPalette::PlaceholderText);
    // The counts stay on one line.
    status_->setWordWrap(false);
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Short texts take a ticket too, so a count still running for an older text no longer matches.
    // If update 3 is long and update 4 short, the result for 3 is thrown away on arrival.
    const quint64 ticket = ++statusTicket_;
    if (text.size() <= lengthCountedAtOnce) {
        showStatus(statusText(text_, isDone_));
    } else {
        showStatus(statusText(QString(), isDone_));
        // The watcher is a child of the controller and goes with it. The signal is connected
        // before setFuture, so a count that finishes quickly is not missed.
        auto* watcher = new QFutureWatcher<QString>(this);
        QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket] {
            watcher->deleteLater();
            // The ticket alone is not enough: showError leaves it unchanged, and without the
            // second test a late count would overwrite the error message.
            if (ticket == statusTicket_ && !showsError_)
                showStatus(watcher->result());
        });
        // The lambda holds its own copies and no pointer to the controller, so the task may
        // outlast it.
        watcher->setFuture(
            QtConcurrent::run(&BackgroundThread::pool(), [text, isDone] { return statusText(text, isDone); }));
    }
    refreshInsert();
}

void ResultPanelController::showStatus(const QString& status) {
    status_->setText(status);
}

void ResultPanelController::showError(const QString& message) {
    isDone_ = true;
    // Runs for the first error only: a second one finds the earlier message in text_, leaves it
    // there and changes just the status line, and Insert stays disabled.
    if (text_.isEmpty()) {
        text_ = message;
        textView_->setText(message);
        // An error is no answer: Copy takes the message, but nothing is pasted into another program.
        showsErrorWithoutAnswer_ = true;
    }
    showsError_ = true;
    // An error can be long: it wraps within the room the buttons leave, and never widens the card.
    status_->setWordWrap(true);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    showStatus(QStringLiteral("Error: ") + message);
    status_->setStyleSheet(
        QStringLiteral("color: %1;").arg(Appearance::color(SystemColor::red, status_.data()).name()));
    refreshInsert();
}

// The button is null once a host has deleted the content, hence the test.
void ResultPanelController::refreshInsert() {
    if (insertButton_)
        insertButton_->setEnabled(canInsert());
}

QWidget* ResultPanelController::contentView() {
    return content_;
}

// With onDismiss set, closing is left entirely to it; otherwise the content is only hidden and
// stays alive until the destructor.
void ResultPanelController::dismiss() {
    if (onDismiss)
        onDismiss();
    else if (content_)
        content_->hide();
}

void ResultPanelController::insertTapped() {
    // Tested here as well as on the button, because the text view's onInsert callback calls this
    // method directly and a disabled button does not stop it.
    if (!canInsert())
        return;
    // Copied before dismiss, since onDismiss may run code that changes text_. The controller
    // itself must outlive that call, as onInsert_ is read after it.
    const QString text = text_;
    // The card goes first, so that the window the answer goes to can come to the front.
    dismiss();
    if (onInsert_)
        onInsert_(text);
}

// Copies the selection if there is one, else the whole text: with "Hello" selected in "Hello
// world" only "Hello" is copied. Unlike insertTapped, the handler runs before the card closes, and
// an error message can be copied too.
void ResultPanelController::copyTapped() {
    // The view shows text_: its selection is a range of it.
    const QString text = textView_->selectionEnd() > textView_->selectionStart() && textView_->text() == text_
                             ? textView_->selectedText()
                             : text_;
    if (onCopy_)
        onCopy_(text);
    dismiss();
}

void ResultPanelController::continueInChatTapped() {
    if (onContinueInChat_)
        onContinueInChat_();
    dismiss();
}

// Creates the widgets without a parent; the layouts hand them to content, which itself stays
// parentless until a host takes it.
void ResultPanelController::build() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("result-panel"));
    content->resize(520, 380);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    // A host may keep the content longer than the controller lives. Qt drops the signal
    // connections to a destroyed receiver by itself, but the text view's std::function callbacks
    // need this guarded pointer.
    QPointer<ResultPanelController> self(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // An unknown icon name falls back to "sparkles".
    const QString iconName = IconSet::contains(actionIcon_) ? actionIcon_ : QStringLiteral("sparkles");
    auto* icon = new QLabel;
    icon->setPixmap(IconSet::pixmap(iconName, 14, Appearance::color(SystemColor::label, content), SymbolWeight::medium,
                                    content->devicePixelRatioF()));
    icon->setFixedSize(16, 16);
    icon->setAccessibleName(actionName_);
    header->addWidget(icon);
    auto* title = new QLabel(actionName_);
    // Without this QLabel would guess the format, and a name containing markup would be rendered
    // instead of shown as written.
    title->setTextFormat(Qt::PlainText);
    title->setFont(Appearance::systemFont(13, QFont::DemiBold));
    header->addWidget(title);
    auto* badge = new ModelBadgeView;
    badge->configure(model_);
    header->addWidget(badge);
    header->addStretch(1);
    auto* close = new HUDDiscardButton;
    QObject::connect(close, &QAbstractButton::clicked, this, &ResultPanelController::dismiss);
    header->addWidget(close);
    layout->addLayout(header);

    // Answers are plain text: nothing in them may load or run anything.
    auto* text = new ResultTextView;
    text->setObjectName(QStringLiteral("result-text"));
    text->setFont(Appearance::systemFont(13));
    text->onCancelOperation = [self] {
        if (self)
            self->dismiss();
    };
    text->onCopy = [self] {
        if (self)
            self->copyTapped();
    };
    text->onInsert = [self] {
        if (self)
            self->insertTapped();
    };
    layout->addWidget(text, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    // An empty, unfinished text gives the bare word "Streaming…", which stands until the first
    // update or error.
    auto* status = new QLabel(statusText(QString(), false));
    status->setTextFormat(Qt::PlainText);
    status->setFont(Appearance::systemFont(11));
    status->setForegroundRole(QPalette::PlaceholderText);
    status->setObjectName(QStringLiteral("result-status"));
    footer->addWidget(status, 1);
    // Adds each button to the footer at once, so the order of the calls below is the order from
    // left to right. It captures locals by reference and must not be kept beyond build.
    auto addButton = [&](const QString& label, const char* name, void (ResultPanelController::*slot)()) {
        auto* button = new QPushButton(label);
        button->setObjectName(QString::fromLatin1(name));
        QObject::connect(button, &QPushButton::clicked, this, slot);
        footer->addWidget(button);
        return button;
    };
    if (onContinueInChat_) {
        QPushButton* chat = addButton(QStringLiteral("Continue in Chat"), "result-continue",
                                      &ResultPanelController::continueInChatTapped);
        chat->setIcon(IconSet::icon(QStringLiteral("bubble.left.and.bubble.right"),
                                    Appearance::color(SystemColor::label, content)));
    }
    addButton(QStringLiteral("Copy"), "result-copy", &ResultPanelController::copyTapped);
    QPushButton* insert = addButton(QStringLiteral("Insert"), "result-insert", &ResultPanelController::insertTapped);
    insert->setDefault(true);
    insert->setToolTip(QStringLiteral("Insert (Ctrl+Return)"));
    layout->addLayout(footer);

    // update, showError and the tapped methods work through these pointers, so none of them may be
    // called before this point.
    content_ = content;
    textView_ = text;
    status_ = status;
    insertButton_ = insert;
}
