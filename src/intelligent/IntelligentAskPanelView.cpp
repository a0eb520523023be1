#include "intelligent/IntelligentAskPanelView.h"

#include "ai/chat/AIChatModelPickerView.h"
#include "ai/chat/MarkdownStyler.h"
#include "intelligent/IntelligentQuickChat.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "ui/CaptureGlassSurfaceView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

IntelligentQuestionField::IntelligentQuestionField(QWidget* parent) : QPlainTextEdit(parent) {
    setPlaceholderText(QStringLiteral("Ask about this…"));
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFixedHeight(preferredHeight());
    connect(document(), &QTextDocument::contentsChanged, this, [this] { setFixedHeight(preferredHeight()); });
}

int IntelligentQuestionField::preferredHeight() const {
    const int lineHeight = fontMetrics().lineSpacing();
    const int lines = std::clamp(int(document()->size().height()), 1, 4);
    return lines * lineHeight + 2 * int(document()->documentMargin()) + 2;
}

void IntelligentQuestionField::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        if (onSubmit)
            onSubmit();
        event->accept();
        return;
    }
    if (isReturn) {
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (onEscape)
            onEscape();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

IntelligentAskPanelView::IntelligentAskPanelView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(int(width));
    setCursor(Qt::ArrowCursor);
    surface_ = new CaptureGlassSurfaceView(16, this);
    surface_->applyAuraPanelStyle(16);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface_);
    QWidget* content = surface_->contentView() ? surface_->contentView() : surface_;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Ask about this area"), content);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    // The chip says which model answers; a click opens the model options over the overlay.
    auto* pickerHolder = new QWidget(content);
    pickerHolder->setFixedHeight(28);
    auto* holderLayout = new QHBoxLayout(pickerHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    modelPicker_ = new AIChatModelPickerView(pickerHolder);
    modelPicker_->isCompact = true;
    modelPicker_->setFixedHeight(22);
    modelPicker_->setMaximumWidth(220);
    holderLayout->addWidget(modelPicker_, 0, Qt::AlignVCenter);
    QPointer<IntelligentAskPanelView> weakSelf(this);
    modelPicker_->onClick = [weakSelf] {
        if (weakSelf && weakSelf->onModelPicker)
            weakSelf->onModelPicker(weakSelf->modelPicker_);
    };
    header->addWidget(pickerHolder, 0, Qt::AlignVCenter);
    column->addLayout(header);

    chipRow_ = new QWidget(content);
    auto* chipColumn = new QVBoxLayout(chipRow_);
    chipColumn->setContentsMargins(0, 0, 0, 0);
    chipColumn->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QPushButton(chipRow_);
        chip->setMinimumHeight(34);
        chip->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 10px;"));
        chip->hide();
        connect(chip, &QPushButton::clicked, this, [this, i] {
            if (chat_ && chat_->isSending())
                return;
            if (onSend && i < suggestions_.size())
                onSend(suggestions_[i].text, true);
        });
        chipColumn->addWidget(chip);
        chips_.append(chip);
    }
    chipRow_->hide();
    column->addWidget(chipRow_);

    transcript_ = new QTextBrowser(content);
    transcript_->setDocument(new MarkdownDocument(transcript_));
    transcript_->setOpenLinks(false);
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    transcript_->viewport()->setAutoFillBackground(false);
    transcript_->setStyleSheet(QStringLiteral("background: transparent;"));
    connect(transcript_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { MarkdownStyler::openLink(url); });
    transcript_->hide();
    column->addWidget(transcript_);

    errorLabel_ = new QLabel(content);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: #d9473f;"));
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    field_ = new IntelligentQuestionField(content);
    field_->onSubmit = [this] { submitField(); };
    field_->onEscape = [this] {
        if (onClose)
            onClose();
    };
    sendButton_ = new QPushButton(QStringLiteral("Send"), content);
    sendButton_->setFixedHeight(30);
    connect(sendButton_, &QPushButton::clicked, this, [this] {
        if (chat_ && chat_->isSending()) {
            if (onStop)
                onStop();
        } else {
            submitField();
        }
    });
    inputRow->addWidget(field_, 1);
    inputRow->addWidget(sendButton_, 0, Qt::AlignBottom);
    column->addLayout(inputRow);

    actionRow_ = new QWidget(content);
    auto* actions = new QHBoxLayout(actionRow_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    copyButton_ = new QPushButton(QStringLiteral("Copy"), actionRow_);
    insertButton_ = new QPushButton(QStringLiteral("Insert"), actionRow_);
    continueButton_ = new QPushButton(QStringLiteral("Continue in Chat"), actionRow_);
    connect(copyButton_, &QPushButton::clicked, this, [this] {
        if (onCopy)
            onCopy();
    });
    connect(insertButton_, &QPushButton::clicked, this, [this] {
        if (onInsert)
            onInsert();
    });
    connect(continueButton_, &QPushButton::clicked, this, [this] {
        if (onContinueInChat)
            onContinueInChat();
    });
    actions->addWidget(copyButton_);
    actions->addWidget(insertButton_);
    actions->addStretch(1);
    actions->addWidget(continueButton_);
    actionRow_->hide();
    column->addWidget(actionRow_);
    setSuggestions({}, true);
    resize(int(width), fittingHeight());
}

void IntelligentAskPanelView::submitField() {
    const QString text = field_->toPlainText().trimmed();
    if (text.isEmpty() || (chat_ && chat_->isSending()))
        return;
    field_->clear();
    if (onSend)
        onSend(text, false);
}

void IntelligentAskPanelView::setQuickChat(IntelligentQuickChat* chat) {
    if (chat_)
        disconnect(chat_, nullptr, this, nullptr);
    chat_ = chat;
    if (chat_)
        connect(chat_, &IntelligentQuickChat::changed, this, &IntelligentAskPanelView::scheduleRefresh);
    refresh();
}

void IntelligentAskPanelView::setSuggestions(const QList<IntelligentSuggestion>& suggestions, bool isLoading) {
    const QList<IntelligentSuggestion> previous = suggestions_;
    suggestions_ = suggestions.mid(0, chips_.size());
    suggestionsLoading_ = isLoading;
    fadeDelays_.clear();
    int fading = 0;
    for (int i = 0; i < chips_.size(); ++i) {
        if (i < suggestions_.size()) {
            // A chip is new when nothing shown before had its text and its origin.
            const bool isNew = !previous.contains(suggestions_[i]);
            const std::optional<int> delay =
                isNew && !Appearance::reduceMotion() ? std::optional<int>(chipFadeStaggerMs * fading++) : std::nullopt;
            fadeDelays_.append(delay);
            showChip(i, suggestions_[i], delay);
        } else if (isLoading) {
            showPlaceholder(i);
        } else {
            chips_[i]->setGraphicsEffect(nullptr);
            chips_[i]->hide();
        }
    }
    refresh();
}

void IntelligentAskPanelView::showChip(int index, const IntelligentSuggestion& suggestion,
                                       std::optional<int> fadeDelayMs) {
    QPushButton* chip = chips_[index];
    chip->setGraphicsEffect(nullptr); // ends a fade still running from the previous list
    chip->setText(suggestion.text);
    chip->setIcon(
        IconSet::icon(suggestion.isRemembered ? QStringLiteral("clock.arrow.circlepath") : QStringLiteral("sparkles"),
                      palette().color(QPalette::ButtonText), 12));
    chip->setToolTip(suggestion.isRemembered ? QStringLiteral("You often send this") : QString());
    chip->setAccessibleName(suggestion.text);
    chip->setEnabled(true);
    chip->setMaximumWidth(QWIDGETSIZE_MAX);
    chip->show();
    if (!fadeDelayMs)
        return;
    auto* effect = new QGraphicsOpacityEffect(chip);
    effect->setOpacity(0);
    chip->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(chipFadeDurationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // A finished fade leaves the effect off, so the chip paints as if it never had one.
    connect(animation, &QPropertyAnimation::finished, effect, [effect] { effect->setEnabled(false); });
    QTimer::singleShot(*fadeDelayMs, animation, [animation] { animation->start(); });
}

void IntelligentAskPanelView::showPlaceholder(int index) {
    // Slots still expected while suggestions load, each a little different in width.
    static constexpr int widths[] = {248, 196, 224};
    QPushButton* chip = chips_[index];
    chip->setGraphicsEffect(nullptr);
    chip->setText(QString());
    chip->setIcon(IconSet::icon(QStringLiteral("sparkles"), palette().color(QPalette::PlaceholderText), 12));
    chip->setToolTip(QString());
    chip->setAccessibleName(QStringLiteral("Loading suggestion"));
    chip->setEnabled(false);
    chip->setMaximumWidth(widths[index % 3]);
    chip->show();
}

QList<std::optional<int>> IntelligentAskPanelView::chipFadeDelays() const {
    return fadeDelays_;
}

double IntelligentAskPanelView::chipOpacity(int index) const {
    if (index < 0 || index >= chips_.size())
        return 0;
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(chips_[index]->graphicsEffect());
    return effect && effect->isEnabled() ? effect->opacity() : 1.0;
}

QString IntelligentAskPanelView::errorText() const {
    return errorLabel_->isVisible() ? errorLabel_->text() : QString();
}

double IntelligentAskPanelView::transcriptHeight(double textHeight) {
    return std::min(maximumTranscriptHeight, std::ceil(textHeight + 4));
}

int IntelligentAskPanelView::fittingHeight() const {
    // Rows shown or hidden a moment ago reach the outer layouts only on the next layout pass; the
    // height is wanted now, so every layout from the card's content up is asked afresh.
    for (QWidget* widget = chipRow_->parentWidget(); widget; widget = widget->parentWidget()) {
        if (widget->layout())
            widget->layout()->invalidate();
        if (widget == this)
            break;
    }
    return std::max(layout()->sizeHint().height(), layout()->minimumSize().height());
}

void IntelligentAskPanelView::scheduleRefresh() {
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QPointer<IntelligentAskPanelView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->refresh();
    });
}

void IntelligentAskPanelView::rebuildTranscript() {
    QTextDocument* document = transcript_->document();
    document->clear();
    if (!chat_ || chat_->messages().isEmpty()) {
        transcript_->hide();
        return;
    }
    const bool dark = Appearance::isDark(this);
    static const MarkdownStyler styler = makeChatMarkdownStyler();
    QTextCursor cursor(document);
    bool firstBlock = true;
    for (const AIChatMessage& message : chat_->messages()) {
        if (!firstBlock)
            cursor.insertBlock();
        firstBlock = false;
        if (message.role == AIChatRole::user) {
            QTextCharFormat format;
            format.setFontWeight(QFont::DemiBold);
            format.setForeground(palette().color(QPalette::PlaceholderText));
            cursor.insertText(message.text, format);
            continue;
        }
        if (message.text.isEmpty()) {
            QTextCharFormat format;
            format.setForeground(palette().color(QPalette::PlaceholderText));
            cursor.insertText(QStringLiteral("Thinking…"), format);
            continue;
        }
        MarkdownDocument answer;
        styler.render(message.text, &answer, dark);
        cursor.insertFragment(QTextDocumentFragment(&answer));
    }
    transcript_->show();
    document->setTextWidth(transcript_->viewport()->width() > 0 ? transcript_->viewport()->width() : width - 28);
    transcript_->setFixedHeight(int(transcriptHeight(document->size().height())));
    transcript_->verticalScrollBar()->setValue(transcript_->verticalScrollBar()->maximum());
}

void IntelligentAskPanelView::refresh() {
    refreshPending_ = false;
    const bool conversationStarted = chat_ && !chat_->messages().isEmpty();
    // Suggestions are one-click starts: they go once the conversation has begun.
    const bool showChips = !conversationStarted && (suggestionsLoading_ || !suggestions_.isEmpty());
    chipRow_->setVisible(showChips);
    field_->setPlaceholderText(conversationStarted ? QStringLiteral("Ask a follow-up…")
                                                   : QStringLiteral("Ask about this…"));
    rebuildTranscript();
    const std::optional<QString> error = chat_ ? chat_->errorText() : std::nullopt;
    errorLabel_->setText(error.value_or(QString()));
    errorLabel_->setVisible(error.has_value());
    const bool sending = chat_ && chat_->isSending();
    sendButton_->setText(sending ? QStringLiteral("Stop") : QStringLiteral("Send"));
    const bool hasAnswer = chat_ && chat_->latestAnswer().has_value();
    actionRow_->setVisible(hasAnswer);
    const int height = fittingHeight();
    if (height != this->height()) {
        resize(int(width), height);
        if (onSizeChanged)
            onSizeChanged();
    }
}
