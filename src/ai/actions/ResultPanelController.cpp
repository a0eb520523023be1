#include "ai/actions/ResultPanelController.h"

#include "core/GraphemeText.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "ui/HUDAccessoryButtons.h"
#include "ui/ModelBadgeView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

void ResultTextView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->matches(QKeySequence::Copy) && onCopy) {
        onCopy();
        return;
    }
    if (ctrl && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onInsert) {
        onInsert();
        return;
    }
    if (event->key() == Qt::Key_Escape && onCancelOperation) {
        onCancelOperation();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

ResultPanelController::ResultPanelController(const QString& actionName, const QString& model, const QString& actionIcon,
                                             TextHandler onInsert, TextHandler onCopy,
                                             std::function<void()> onContinueInChat, QObject* parent)
    : QObject(parent), actionName_(actionName), model_(model), actionIcon_(actionIcon), onInsert_(std::move(onInsert)),
      onCopy_(std::move(onCopy)), onContinueInChat_(std::move(onContinueInChat)) {
    build();
}

ResultPanelController::~ResultPanelController() {
    // The HUD deletes the content it hosts; one that was never hosted goes with the controller.
    if (content_ && !content_->parent())
        delete content_;
}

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

bool ResultPanelController::canInsert() const {
    return !showsErrorWithoutAnswer_;
}

void ResultPanelController::update(const QString& text, bool isDone) {
    text_ = text;
    isDone_ = isDone;
    showsErrorWithoutAnswer_ = false;
    textView_->setPlainText(text);
    textView_->verticalScrollBar()->setValue(textView_->verticalScrollBar()->maximum());
    status_->setStyleSheet(QString());
    status_->setForegroundRole(QPalette::PlaceholderText);
    status_->setText(statusText(text_, isDone_));
    refreshInsert();
}

void ResultPanelController::showError(const QString& message) {
    isDone_ = true;
    if (text_.isEmpty()) {
        text_ = message;
        textView_->setPlainText(message);
        // An error is no answer: Copy takes the message, but nothing is pasted into another program.
        showsErrorWithoutAnswer_ = true;
    }
    status_->setText(QStringLiteral("Error: ") + message);
    status_->setStyleSheet(
        QStringLiteral("color: %1;").arg(Appearance::color(SystemColor::red, status_.data()).name()));
    refreshInsert();
}

void ResultPanelController::refreshInsert() {
    if (insertButton_)
        insertButton_->setEnabled(canInsert());
}

QWidget* ResultPanelController::contentView() {
    return content_;
}

void ResultPanelController::dismiss() {
    if (onDismiss)
        onDismiss();
    else if (content_)
        content_->hide();
}

void ResultPanelController::insertTapped() {
    if (!canInsert())
        return;
    const QString text = text_;
    // The card goes first, so that the window the answer goes to can come to the front.
    dismiss();
    if (onInsert_)
        onInsert_(text);
}

void ResultPanelController::copyTapped() {
    QString text = text_;
    const QTextCursor selection = textView_->textCursor();
    if (selection.hasSelection()) {
        const int start = selection.selectionStart();
        const int length = selection.selectionEnd() - start;
        if (start >= 0 && start + length <= text_.size())
            text = textView_->toPlainText().mid(start, length);
    }
    if (onCopy_)
        onCopy_(text);
    dismiss();
}

void ResultPanelController::continueInChatTapped() {
    if (onContinueInChat_)
        onContinueInChat_();
    dismiss();
}

void ResultPanelController::build() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("result-panel"));
    content->resize(520, 380);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    QPointer<ResultPanelController> self(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const QString iconName = IconSet::contains(actionIcon_) ? actionIcon_ : QStringLiteral("sparkles");
    auto* icon = new QLabel;
    icon->setPixmap(IconSet::pixmap(iconName, 14, Appearance::color(SystemColor::label, content), SymbolWeight::medium,
                                    content->devicePixelRatioF()));
    icon->setFixedSize(16, 16);
    icon->setAccessibleName(actionName_);
    header->addWidget(icon);
    auto* title = new QLabel(actionName_);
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
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(Appearance::systemFont(13));
    text->setFrameShape(QFrame::NoFrame);
    text->document()->setDocumentMargin(10);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 10px; padding: 0 2px; }"));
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
    auto* status = new QLabel(statusText(QString(), false));
    status->setTextFormat(Qt::PlainText);
    status->setFont(Appearance::systemFont(11));
    status->setForegroundRole(QPalette::PlaceholderText);
    status->setObjectName(QStringLiteral("result-status"));
    footer->addWidget(status);
    footer->addStretch(1);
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

    content_ = content;
    textView_ = text;
    status_ = status;
    insertButton_ = insert;
}
