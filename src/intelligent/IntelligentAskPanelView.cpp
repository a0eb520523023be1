/*
 * Builds the ask panel as a glass card over a column of prompt chips and keeps both in step with a
 * quick chat. User actions leave through callbacks, while the chat's changes come back through a
 * deferred refresh that redraws the transcript, error line, action row and send button from the
 * chat's current state. What is shown is derived anew on each refresh instead of being patched.
 * Each path that can alter the content ends in one fitting step, which measures the layouts,
 * shortens the transcript if the overlay lacks room and reports a new height. Large thumbnails are
 * scaled on a background pool, with a counter that drops results overtaken by a newer image.
 */
#include "intelligent/IntelligentAskPanelView.h"

#include "ai/chat/AIChatModelPickerView.h"
#include "ai/chat/MarkdownStyler.h"
#include "intelligent/IntelligentAskPanelControls.h"
#include "intelligent/IntelligentQuickChat.h"
#include "platform/Appearance.h"
#include "platform/BackgroundThread.h"
#include "platform/IconSet.h"
#include "ui/CaptureGlassSurfaceView.h"

#include <QFutureWatcher>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

// The field sizes itself: each change of the document sets a new fixed height, so the layout
// around it never has to stretch or squeeze it.
IntelligentQuestionField::IntelligentQuestionField(QWidget* parent) : QPlainTextEdit(parent) {
    setPlaceholderText(QStringLiteral("Ask about this…"));
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setFont(Appearance::systemFont(15));
    // No background of its own: the question sits on the card.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(2);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFixedHeight(preferredHeight());
    connect(document(), &QTextDocument::contentsChanged, this, [this] { setFixedHeight(preferredHeight()); });
}

// A plain text document reports its height in lines, not pixels, so the count is clamped to 1–4
// and multiplied by the line spacing. With a spacing of 18, three lines give 3 × 18 + 2 × 2 + 2 =
// 60; a tenth line still gives the height of four, and the scroll bar takes over.
int IntelligentQuestionField::preferredHeight() const {
    const int lineHeight = fontMetrics().lineSpacing();
    const int lines = std::clamp(int(document()->size().height()), 1, 4);
    return lines * lineHeight + 2 * int(document()->documentMargin()) + 2;
}

void IntelligentQuestionField::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Shift and Alt turn Return into a line break; Return with Control still submits, as does
    // Enter on the keypad.
    if (isReturn && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        if (onSubmit)
            onSubmit();
        event->accept();
        return;
    }
    if (isReturn) {
        // The break is inserted by hand so that Shift and Alt behave alike and both yield an
        // ordinary newline, which the sent text then contains.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    // Escape is accepted even without a handler, so it does not travel on to the parent widgets.
    if (event->key() == Qt::Key_Escape) {
        if (onEscape)
            onEscape();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

namespace {
// Beyond this many pixels the region is scaled down on the pool; a smaller one at once.
constexpr qint64 scaleOnPoolAbovePixels = 1024 * 1024;

// The region at the head of the card: scaled to fit, on a faint square with rounded corners. A region
// many times the square's size is scaled down smoothly ahead of painting, averaging every pixel: drawn
// in one step it would be sampled, and lines of text would fall apart into specks.
class ThumbnailView : public QWidget {
public:
    explicit ThumbnailView(QWidget* parent) : QWidget(parent) {
        setFixedSize(IntelligentAskPanelView::thumbnailSide, IntelligentAskPanelView::thumbnailSide);
    }

    // Replaces the picture. The old one is dropped at once, so while a large image is being scaled
    // only the faint square shows. A null image counts as ready, because nothing is left to wait
    // for.
    void setImage(const QImage& image) {
        ++generation_;
        scaled_ = QImage();
        ready_ = image.isNull();
        update();
        if (image.isNull())
            return;
        // The target size is in device pixels. At ratio 2 the 56 square is 112 pixels wide, so a
        // 1600 × 800 region becomes 112 × 56. A very flat region such as 4000 × 10 would round to
        // a height of 0 and is raised to 1.
        const double ratio = devicePixelRatioF();
        const QSize pixels =
            (QSizeF(image.size()).scaled(QSizeF(size()) * ratio, Qt::KeepAspectRatio)).toSize().expandedTo({1, 1});
        // The product is taken in 64 bits so that a huge image cannot overflow an int. Exactly
        // 1024 × 1024 pixels still counts as small and is scaled right here.
        if (qint64(image.width()) * image.height() <= scaleOnPoolAbovePixels) {
            take(IntelligentAskPanelView::scaledThumbnail(image, pixels), ratio);
            return;
        }
        // The job remembers the counter as it was when it started. If setImage runs again before
        // it ends, the numbers differ and the late result is thrown away; otherwise an old region
        // could replace a newer one.
        const int generation = generation_;
        QPointer<ThumbnailView> self(this);
        auto* watcher = new QFutureWatcher<QImage>(this);
        // Connected before the future is set, so that even a job that ends immediately is noticed.
        // The watcher deletes itself whether or not its result is used.
        connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, generation, ratio] {
            watcher->deleteLater();
            if (self && self->generation_ == generation)
                self->take(watcher->result(), ratio);
        });
        // The image and the size are captured by value: the job touches nothing of the widget,
        // which may change its picture or be destroyed meanwhile.
        watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(), [image, pixels] {
            return IntelligentAskPanelView::scaledThumbnail(image, pixels);
        }));
    }
    bool isReady() const { return ready_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(shape);
        painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.06f));
        if (scaled_.isNull())
            return;
        // Centred on whole device pixels: the scaled pixels land one to one, nothing is resampled again.
        const QSizeF fitted = scaled_.deviceIndependentSize();
        const double ratio = scaled_.devicePixelRatio();
        // Rounding happens in device pixels and is then converted back. At ratio 2, a picture 75
        // pixels wide measures 37.5, which leaves a margin of 9.25, or 18.5 device pixels; that
        // rounds to 19 and gives an origin of 9.5.
        const QPointF origin(std::round((width() - fitted.width()) / 2 * ratio) / ratio,
                             std::round((height() - fitted.height()) / 2 * ratio) / ratio);
        const QRectF target(origin, fitted);
        painter.drawImage(target, scaled_);
    }

private:
    // Runs on the GUI thread for both the direct and the pooled path. The device pixel ratio must
    // be set before painting, since paintEvent derives the logical size from it; without it the
    // picture would be drawn too large on a dense screen.
    void take(QImage scaled, double ratio) {
        scaled.setDevicePixelRatio(ratio);
        scaled_ = std::move(scaled);
        ready_ = true;
        update();
    }

    QImage scaled_;
    int generation_ = 0;
    bool ready_ = true;
};
} // namespace

// Uses no state of the panel, which is what lets the pool call it. The aspect ratio is ignored
// because ThumbnailView has already worked it into the requested size.
QImage IntelligentAskPanelView::scaledThumbnail(const QImage& image, QSize pixels) {
    // Qt's smooth scaling averages the whole area under each new pixel, however large the step.
    return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool IntelligentAskPanelView::isThumbnailReady() const {
    // The cast relies on buildHeader being the one place that assigns thumbnailView_.
    // ThumbnailView has no Q_OBJECT of its own, so qobject_cast is not an option.
    return static_cast<ThumbnailView*>(thumbnailView_)->isReady();
}

IntelligentAskPanelView::IntelligentAskPanelView(QWidget* parent) : IntelligentAskPanelView(QImage(), parent) {}

IntelligentAskPanelView::IntelligentAskPanelView(const QImage& image, QWidget* parent)
    : QWidget(parent), thumbnail_(image) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(int(width));
    // Without a cursor of its own the panel would inherit the one of the widget it lies on.
    setCursor(Qt::ArrowCursor);
    surface_ = new CaptureGlassSurfaceView(22, this);
    surface_->applyAuraPanelStyle(22);
    // The card glows faintly in the aura's accent instead of casting a plain shadow.
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(surface_->graphicsEffect())) {
        shadow->setColor(Appearance::withAlpha(IntelligentSendButton::accentColor, 0.15));
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 0);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addWidget(surface_);
    QWidget* content = surface_->contentView() ? surface_->contentView() : surface_;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 14, 14, 14);
    column->setSpacing(12);
    buildHeader(content, column);

    transcript_ = new QTextBrowser(content);
    transcript_->setDocument(new MarkdownDocument(transcript_));
    // The browser must not follow links itself: it would try to load the target in place of the
    // transcript. Clicks go to MarkdownStyler::openLink instead.
    transcript_->setOpenLinks(false);
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    transcript_->viewport()->setAutoFillBackground(false);
    transcript_->setStyleSheet(QStringLiteral("background: transparent;"));
    connect(transcript_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { MarkdownStyler::openLink(url); });
    transcript_->hide();
    column->addWidget(transcript_);

    actionRow_ = new QWidget(content);
    auto* actions = new QHBoxLayout(actionRow_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(6);
    copyButton_ = new IntelligentPillButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), actionRow_);
    insertButton_ = new IntelligentPillButton(QStringLiteral("Insert"), QStringLiteral("text.insert"), actionRow_);
    continueButton_ = new IntelligentPillButton(QStringLiteral("Continue in Chat"),
                                                QStringLiteral("bubble.left.and.bubble.right"), actionRow_);
    connect(copyButton_, &QAbstractButton::clicked, this, [this] {
        if (onCopy)
            onCopy();
    });
    connect(insertButton_, &QAbstractButton::clicked, this, [this] {
        if (onInsert)
            onInsert();
    });
    connect(continueButton_, &QAbstractButton::clicked, this, [this] {
        if (onExpand)
            onExpand();
    });
    actions->addWidget(copyButton_);
    actions->addWidget(insertButton_);
    actions->addWidget(continueButton_);
    actions->addStretch(1);
    actionRow_->hide();
    column->addWidget(actionRow_);

    errorLabel_ = new QLabel(content);
    // An error message may contain characters that look like markup; as plain text they are shown
    // literally.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setFont(Appearance::systemFont(12));
    errorLabel_->setMaximumWidth(356);
    // At most three lines of the error; the rest is cut.
    errorLabel_->setMaximumHeight(3 * QFontMetrics(errorLabel_->font()).lineSpacing());
    QPalette errorPalette = errorLabel_->palette();
    errorPalette.setColor(QPalette::WindowText, Appearance::color(SystemColor::red, this));
    errorLabel_->setPalette(errorPalette);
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
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        refreshSendEnabled();
        fitHeight();
    });
    sendButton_ = new IntelligentSendButton(content);
    // The choice between stop and send is made from the chat at the moment of the click, not from
    // the button's look, which can lag behind by one deferred refresh.
    connect(sendButton_, &QAbstractButton::clicked, this, [this] {
        if (chat_ && chat_->isSending()) {
            if (onStop)
                onStop();
        } else {
            submitField();
        }
    });
    inputRow->addWidget(field_, 1, Qt::AlignBottom);
    inputRow->addWidget(sendButton_, 0, Qt::AlignBottom);
    column->addLayout(inputRow);

    buildChipRow();
    // The chips belong to the outer column, not to the card, so they lie below the glass surface
    // and count towards the panel's height.
    outer->addWidget(chipRow_, 0, Qt::AlignLeft);
    refreshSendEnabled();
    // Starts in the loading state, with placeholders in all the slots. This runs a full refresh,
    // so it has to come after every widget above has been created.
    setSuggestions({}, true);
    resize(int(width), fittingHeight());
}

void IntelligentAskPanelView::buildHeader(QWidget* content, QVBoxLayout* column) {
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* thumbnailView = new ThumbnailView(content);
    thumbnailView->setImage(thumbnail_);
    thumbnailView_ = thumbnailView;
    header->addWidget(thumbnailView_, 0, Qt::AlignTop);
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
    header->addWidget(pickerHolder, 0, Qt::AlignTop);
    expandButton_ =
        new IntelligentIconButton(QStringLiteral("arrow.up.right"), QStringLiteral("Open in AI Chat"), content);
    closeButton_ = new IntelligentIconButton(QStringLiteral("xmark"), QStringLiteral("Close (Esc)"), content);
    connect(expandButton_, &QAbstractButton::clicked, this, [this] {
        if (onExpand)
            onExpand();
    });
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    header->addWidget(expandButton_, 0, Qt::AlignTop);
    header->addWidget(closeButton_, 0, Qt::AlignTop);
    column->addLayout(header);
}

void IntelligentAskPanelView::buildChipRow() {
    chipRow_ = new QWidget(this);
    auto* chipColumn = new QVBoxLayout(chipRow_);
    chipColumn->setContentsMargins(0, 0, 0, 0);
    chipColumn->setSpacing(8);
    // The chips are created once and refilled from then on. Their number also caps the
    // suggestions, and each handler captures its slot by value, so slot i always refers to
    // suggestions_[i].
    for (int i = 0; i < 3; ++i) {
        auto* chip = new IntelligentChipView(QString(), QStringLiteral("sparkles"), chipRow_);
        chip->hide();
        connect(chip, &QAbstractButton::clicked, this, [this, i] { suggestionClicked(i); });
        chipColumn->addWidget(chip, 0, Qt::AlignLeft);
        chips_.append(chip);
    }
    chipRow_->hide();
}

// Does nothing while an answer is streaming, and leaves the typed text in the field for later.
// Text of nothing but white space is not sent either. The text is read before the field is
// cleared, so onSend already sees an empty field.
void IntelligentAskPanelView::submitField(bool fromSuggestion) {
    if (chat_ && chat_->isSending())
        return;
    const QString text = field_->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    field_->clear();
    refreshSendEnabled();
    if (onSend)
        onSend(text, fromSuggestion);
}

// The panel keeps a plain pointer and takes no ownership: the chat must stay alive until another
// one, or null, is set here. The old chat is disconnected first, so its later changes no longer
// refresh the panel. Null empties the transcript.
void IntelligentAskPanelView::setQuickChat(IntelligentQuickChat* chat) {
    if (chat_)
        disconnect(chat_, nullptr, this, nullptr);
    chat_ = chat;
    if (chat_)
        connect(chat_, &IntelligentQuickChat::changed, this, &IntelligentAskPanelView::scheduleRefresh);
    refresh();
}

void IntelligentAskPanelView::suggestionClicked(int index) {
    if ((chat_ && chat_->isSending()) || index < 0 || index >= suggestions_.size())
        return;
    // A copy, because onSuggestion may set new suggestions and so replace the list this entry
    // lives in.
    const IntelligentSuggestion suggestion = suggestions_[index];
    // The text goes through the field, replacing anything typed there, because submitField reads
    // what it sends from the field.
    field_->setPlainText(suggestion.text);
    if (onSuggestion)
        onSuggestion(index, suggestion);
    submitField(true);
}

void IntelligentAskPanelView::refreshSendEnabled() {
    const bool sending = chat_ && chat_->isSending();
    // While an answer streams the button has to stay enabled even with an empty field, since it is
    // then the way to stop.
    sendButton_->setEnabled(sending || !field_->toPlainText().trimmed().isEmpty());
}

void IntelligentAskPanelView::setThumbnail(const QImage& image) {
    thumbnail_ = image;
    static_cast<ThumbnailView*>(thumbnailView_)->setImage(thumbnail_);
}

QWidget* IntelligentAskPanelView::card() const {
    return surface_;
}

void IntelligentAskPanelView::mousePressEvent(QMouseEvent* event) {
    // A click on the panel's background stays here and never reaches the overlay underneath.
    event->accept();
}

void IntelligentAskPanelView::fadeIn() {
    // A fade still running is removed before the check for reduced motion, so the panel is fully
    // opaque whichever way this goes on.
    if (fadeAnimation_) {
        fadeAnimation_->stop();
        setGraphicsEffect(nullptr);
        fadeAnimation_ = nullptr;
    }
    if (Appearance::reduceMotion())
        return;
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    // The animation is a child of the effect, and the widget owns the effect. Removing the effect
    // therefore frees both, and fadeAnimation_ must be set to null along with it.
    fadeAnimation_ = new QPropertyAnimation(effect, "opacity", effect);
    fadeAnimation_->setStartValue(0.0);
    fadeAnimation_->setEndValue(1.0);
    fadeAnimation_->setDuration(fadeInDurationMs);
    fadeAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // Once in, the panel paints without the effect (its text field and chips stay crisp).
    connect(fadeAnimation_, &QPropertyAnimation::finished, this, [this] {
        fadeAnimation_ = nullptr;
        setGraphicsEffect(nullptr);
    });
    fadeAnimation_->start();
}

const QPropertyAnimation* IntelligentAskPanelView::fadeInAnimation() const {
    return fadeAnimation_;
}

double IntelligentAskPanelView::opacity() const {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Fills the slots in order: suggestions first, then placeholders if more are loading, and hidden
// chips otherwise. The previous list is kept aside to tell new chips from those already on show.
// Suggestions beyond the number of chips are dropped.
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
            // The stagger counts only the chips that fade. If A was shown and the list is now A,
            // B, C, the delays are none, 0 and 60 ms. Sending the same list again gives no delays,
            // so its chips show at once.
            const std::optional<int> delay =
                isNew && !Appearance::reduceMotion() ? std::optional<int>(chipFadeStaggerMs * fading++) : std::nullopt;
            fadeDelays_.append(delay);
            showChip(i, suggestions_[i], delay);
        } else if (isLoading) {
            showPlaceholder(i);
        } else {
            chips_[i]->stopEffects();
            chips_[i]->hide();
        }
    }
    refresh();
}

// The slot may have been a placeholder, so the fixed width and the disabled state that
// showPlaceholder left behind are undone here.
void IntelligentAskPanelView::showChip(int index, const IntelligentSuggestion& suggestion,
                                       std::optional<int> fadeDelayMs) {
    IntelligentChipView* chip = chips_[index];
    chip->stopEffects(); // ends a fade still running from the previous list
    chip->setContent(suggestion.text,
                     suggestion.isRemembered ? QStringLiteral("clock.arrow.circlepath") : QStringLiteral("sparkles"));
    chip->setFixedChipWidth(std::nullopt);
    chip->setToolTip(suggestion.isRemembered ? QStringLiteral("You often send this") : QString());
    chip->setEnabled(true);
    chip->show();
    if (fadeDelayMs)
        chip->fadeIn(*fadeDelayMs, chipFadeDurationMs);
}

void IntelligentAskPanelView::showPlaceholder(int index) {
    // Slots still expected while suggestions load, each a little different in width.
    static constexpr int widths[] = {248, 196, 224};
    IntelligentChipView* chip = chips_[index];
    chip->setContent(QString(), QStringLiteral("sparkles"));
    chip->setAccessibleName(QStringLiteral("Loading suggestion"));
    chip->setFixedChipWidth(widths[index % 3]);
    chip->setToolTip(QString());
    chip->setEnabled(false);
    chip->show();
    // A chip that already pulses is left alone, so repeated loading updates do not restart its
    // swing.
    if (!chip->isPulsing())
        chip->startPlaceholderPulse();
}

QList<std::optional<int>> IntelligentAskPanelView::chipFadeDelays() const {
    return fadeDelays_;
}

double IntelligentAskPanelView::chipOpacity(int index) const {
    if (index < 0 || index >= chips_.size())
        return 0;
    return chips_[index]->opacity();
}

QString IntelligentAskPanelView::errorText() const {
    // isVisible is also false while the panel itself is not on screen, so the text reads as empty
    // until the panel is shown.
    return errorLabel_->isVisible() ? errorLabel_->text() : QString();
}

double IntelligentAskPanelView::transcriptHeight(double textHeight) {
    // A text 100.2 high gives 105, rounded up so that no fraction of the last line is lost; one
    // 400 high is capped at 320 and scrolls.
    return std::min(maximumTranscriptHeight, std::ceil(textHeight + 4));
}

int IntelligentAskPanelView::fittingHeight() const {
    // Rows shown or hidden a moment ago reach the outer layouts only on the next layout pass; the
    // height is wanted now, so every layout from the card's content up is asked afresh.
    for (QWidget* widget = field_->parentWidget(); widget; widget = widget->parentWidget()) {
        if (widget->layout())
            widget->layout()->invalidate();
        if (widget == this)
            break;
    }
    return std::max(layout()->sizeHint().height(), layout()->minimumSize().height());
}

void IntelligentAskPanelView::setMaximumPanelHeight(int height) {
    if (maximumPanelHeight_ == height)
        return;
    maximumPanelHeight_ = height;
    // The transcript goes back to its natural height first, because fitHeight can only shorten it;
    // without this a larger limit would never give height back.
    if (chat_ && !chat_->messages().isEmpty())
        rebuildTranscript();
    fitHeight();
}

// Call this after any change that affects the height. isVisibleTo asks whether the transcript is
// shown within the panel, so the limit also applies before the panel itself is on screen.
void IntelligentAskPanelView::fitHeight() {
    int height = fittingHeight();
    if (maximumPanelHeight_ && height > *maximumPanelHeight_ && transcript_->isVisibleTo(this)) {
        // The minimum height is the height last fixed. With 560 needed, a limit of 500 and a
        // transcript of 320, it shrinks by 60 to 260. The floor is 48, or the transcript's own
        // height if that is smaller, so with a very low limit the panel can still exceed it.
        const int transcript = transcript_->minimumHeight();
        transcript_->setFixedHeight(
            std::max(std::min(transcript, minimumTranscriptHeight), transcript - (height - *maximumPanelHeight_)));
        transcript_->verticalScrollBar()->setValue(transcript_->verticalScrollBar()->maximum());
        height = fittingHeight();
    }
    // An unchanged height ends here without onSizeChanged, so the owner is not asked to place the
    // panel again for nothing.
    if (height == this->height())
        return;
    resize(int(width), height);
    if (onSizeChanged)
        onSizeChanged();
}

// A streaming answer can signal many changes in a row; the flag folds them into one refresh on the
// next turn of the event loop.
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

// Rebuilds the whole document from the chat's messages and fixes the transcript at its natural
// height. Any shortening to the overlay's limit is lost here, so callers follow up with fitHeight.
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
        // A cleared document still has one empty block, which the first message uses; a break
        // before it would leave a blank line at the top.
        if (!firstBlock)
            cursor.insertBlock();
        firstBlock = false;
        // The question is inserted as plain text, so Markdown typed by the user appears as typed.
        if (message.role == AIChatRole::user) {
            QTextCharFormat format;
            format.setFontWeight(QFont::DemiBold);
            format.setForeground(palette().color(QPalette::PlaceholderText));
            cursor.insertText(message.text, format);
            continue;
        }
        // Only an answer still on its way is "Thinking…" (or the provider's notice while it waits); an
        // answer that ended empty shows as empty.
        if (message.text.isEmpty() && chat_->isSending()) {
            QTextCharFormat format;
            format.setForeground(palette().color(QPalette::PlaceholderText));
            cursor.insertText(chat_->turnStatus().value_or(QStringLiteral("Thinking…")), format);
            continue;
        }
        // Each answer is rendered into a document of its own and then spliced in at the cursor,
        // which keeps the styler's work apart from the messages already there.
        MarkdownDocument answer;
        styler.render(message.text, &answer, dark);
        cursor.insertFragment(QTextDocumentFragment(&answer));
    }
    transcript_->show();
    // The width must be set before the height is read, since it decides where lines wrap. Until
    // the viewport has a width, 392 − 32 = 360 stands in; 32 is the sum of the card's left and
    // right margins, 18 and 14.
    document->setTextWidth(transcript_->viewport()->width() > 0 ? transcript_->viewport()->width() : width - 32);
    transcript_->setFixedHeight(int(transcriptHeight(document->size().height())));
    // The view jumps to the end on every rebuild, so the newest text stays in sight while an
    // answer grows.
    transcript_->verticalScrollBar()->setValue(transcript_->verticalScrollBar()->maximum());
}

void IntelligentAskPanelView::refresh() {
    // Cleared before the work starts, so a change signalled during the refresh can schedule
    // another one.
    refreshPending_ = false;
    const bool conversationStarted = chat_ && !chat_->messages().isEmpty();
    // Suggestions are one-click starts: they go once the conversation has begun.
    const bool showChips = !conversationStarted && (suggestionsLoading_ || !suggestions_.isEmpty());
    if (!showChips)
        for (IntelligentChipView* chip : std::as_const(chips_))
            chip->stopEffects(); // no pulse runs on behind a hidden row
    chipRow_->setVisible(showChips);
    field_->setPlaceholderText(conversationStarted ? QStringLiteral("Ask a follow-up…")
                                                   : QStringLiteral("Ask about this…"));
    rebuildTranscript();
    const std::optional<QString> error = chat_ ? chat_->errorText() : std::nullopt;
    errorLabel_->setText(error.value_or(QString()));
    // Visibility follows the presence of an error, not its text, so the label takes no room when
    // there is none.
    errorLabel_->setVisible(error.has_value());
    sendButton_->setStopMode(chat_ && chat_->isSending());
    refreshSendEnabled();
    const bool hasAnswer = chat_ && chat_->latestAnswer().has_value();
    actionRow_->setVisible(hasAnswer);
    // Comes last, because the height depends on which rows the steps above have shown or hidden.
    fitHeight();
}
