/*
 * Shows one message with its body, images, bubble, time and action buttons, in a view that is
 * reused for message after message. bind takes a Content whose rectangles are already worked out,
 * compares it with the stored one and rebuilds the images or swaps the document only where they
 * differ; release empties the view again. The buttons read the stored content when clicked, so
 * they act on the message bound at that moment. Hovering and the content's flags meet in
 * refreshActions, which decides what is visible.
 */
#include "ai/chat/AIChatMessageView.h"

#include "ai/chat/AIChatImagePreviewWindowController.h"
#include "ai/chat/AIChatMessageImageViews.h"
#include "ai/chat/ChatDisplayHelpers.h"
#include "ai/chat/MarkdownStyler.h"
#include "platform/Appearance.h"
#include "platform/Clipboard.h"
#include "platform/IconSet.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {
bool isDark(const QWidget* widget) {
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

QToolButton* makeActionButton(const QString& label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIconSize(QSize(14, 14));
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

AIChatBodyBrowser::AIChatBodyBrowser(QWidget* parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both switches off the browser does not follow a link itself; anchorClicked is still
    // emitted, and the handler below decides what happens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { MarkdownStyler::openLink(url); });
}

AIChatMessageView::AIChatMessageView(QWidget* parent)
    : QWidget(parent), body_(new AIChatBodyBrowser(this)),
      copy_(makeActionButton(QStringLiteral("Copy response"), this)),
      regenerate_(makeActionButton(QStringLiteral("Regenerate response"), this)), time_(new QLabel(this)),
      blank_(new QTextDocument(this)) {
    setAttribute(Qt::WA_Hover);
    // Plain text keeps the label from reading the time string as markup.
    time_->setTextFormat(Qt::PlainText);
    QFont small = time_->font();
    small.setPointSizeF(8.5);
    time_->setFont(small);
    time_->setForegroundRole(QPalette::PlaceholderText);
    connect(copy_, &QToolButton::clicked, this, [this] {
        // With nothing to copy, the checkmark must not claim a copy was made.
        if (content_.text.isEmpty() && content_.copyImagePNG.isEmpty())
            return;
        copyToClipboard(content_.text, content_.copyImagePNG);
        copy_->setIcon(IconSet::icon(QStringLiteral("checkmark"), Appearance::color(SystemColor::green, this), 11,
                                     SymbolWeight::bold));
        QPointer<AIChatMessageView> self(this);
        // The timer is tied to the button and dropped with it. The icons have to be forced back,
        // as the theme has not changed and applyIcons would otherwise return early with the
        // checkmark still showing.
        QTimer::singleShot(1200, copy_, [self] {
            if (self)
                self->applyIcons(true);
        });
    });
    connect(regenerate_, &QToolButton::clicked, this, [this] {
        if (onRegenerate)
            onRegenerate(content_.id);
    });
}

void AIChatMessageView::copyToClipboard(const QString& text, const QByteArray& imagePNG) {
    ChatDisplayHelpers::copyChatMessageToPasteboard(
        text, imagePNG.isEmpty() ? std::nullopt : std::optional<QByteArray>(imagePNG), Clipboard::shared());
}

// iconsDark_ starts without a value, which equals neither true nor false, so the first call draws
// the icons in either theme.
void AIChatMessageView::applyIcons(bool force) {
    const bool dark = isDark(this);
    if (!force && iconsDark_ == dark)
        return;
    iconsDark_ = dark;
    const QColor tint = Appearance::color(SystemColor::secondaryLabel, this);
    copy_->setIcon(IconSet::icon(QStringLiteral("doc.on.clipboard"), tint, 11.5));
    regenerate_->setIcon(IconSet::icon(QStringLiteral("arrow.counterclockwise"), tint, 11.5));
}

void AIChatMessageView::bind(const Content& content) {
    applyIcons(false);
    // The comparisons with the old content have to come before content_ is overwritten below.
    const bool documentChanged = content_.document != content.document;
    // Bound again on every layout pass: the images are compared by identity, not byte by byte.
    const auto sameImages = [](const QList<QByteArray>& a, const QList<QByteArray>& b) {
        // Copies of a QByteArray share one buffer, so equal pointers and sizes mean the same
        // image. Equal bytes in another buffer count as a change and merely cost a rebuild.
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].constData() != b[i].constData() || a[i].size() != b[i].size())
                return false;
        return true;
    };
    const bool imagesChanged = content_.id != content.id || !sameImages(content_.imageSources, content.imageSources);
    // Kept so that the pictures shown so far can still be compared after the assignment.
    const QList<QImage> shownBefore = content_.images;
    content_ = content;
    if (imagesChanged) {
        delete imageView_;
        imageView_ = nullptr;
        if (content.imageSources.size() == 1) {
            // value() gives a null picture or an invalid size when a list is shorter, and the view
            // then draws its placeholder.
            imageView_ = new AIChatImageAttachmentView(content.images.value(0), content.imageSources.first(), this,
                                                       content.imageSizes.value(0));
        } else if (content.imageSources.size() > 1) {
            QList<AIChatAttachmentRowView::Image> images;
            for (int i = 0; i < content.imageSources.size(); ++i)
                images.append({content.images.value(i), content.imageSources[i], content.imageSizes.value(i)});
            imageView_ = new AIChatAttachmentRowView(images, this);
        }
        // A child added to a parent that is already visible stays hidden until it is shown.
        if (imageView_)
            imageView_->show();
    } else if (imageView_) {
        // Pictures decoded since the last bind take the place of their placeholders.
        QList<AIChatImageButton*> buttons;
        if (auto* single = qobject_cast<AIChatImageButton*>(imageView_))
            buttons.append(single);
        else if (auto* strip = qobject_cast<AIChatAttachmentRowView*>(imageView_))
            for (AIChatThumbnailCardView* card : strip->cards())
                buttons.append(card);
        // The cache key tells whether a picture is the same one without comparing pixels, so
        // unchanged pictures are not repainted.
        for (qsizetype i = 0; i < buttons.size() && i < content.images.size(); ++i)
            if (i >= shownBefore.size() || shownBefore[i].cacheKey() != content.images[i].cacheKey())
                buttons[i]->setShown(content.images[i]);
    }
    if (imageView_)
        imageView_->setGeometry(content.imageArea);
    // Setting the document again would drop the reader's text selection, so it happens only for a
    // different one.
    if (documentChanged)
        body_->setDocument(content.document);
    body_->setGeometry(content.bodyRect);
    body_->setAccessibleName(content.isUser ? QStringLiteral("Your message") : QStringLiteral("Glintframe response"));
    copy_->setToolTip(content.isUser ? QStringLiteral("Copy message") : QStringLiteral("Copy response"));
    copy_->setAccessibleName(copy_->toolTip());
    time_->setText(content.timeText);
    time_->adjustSize();
    const int top = content.actionsTop;
    if (content.isUser) {
        regenerate_->hide();
        // Counted from the right edge: in a view 600 wide the 22 wide button starts at 576, and a
        // time label 40 wide at 530. A label 14 high sits 4 lower, centred on the button.
        copy_->move(width() - copy_->width() - 2, top);
        time_->move(copy_->x() - time_->width() - 6, top + (22 - time_->height()) / 2);
    } else {
        // The 14 wide icon has 4 free on each side of its button, so moving the button 4 to the
        // left lines the icon up with the text.
        copy_->move(content.bodyRect.left() - 4, top);
        regenerate_->move(copy_->geometry().right() + 4, top);
        time_->move(content.bodyRect.right() - time_->width(), top + (22 - time_->height()) / 2);
    }
    refreshActions();
    update();
}

void AIChatMessageView::release() {
    // The body must let go of the document before its owner deletes it; the blank one belongs to
    // this view and is always there to take its place.
    if (content_.document)
        body_->setDocument(blank_);
    // With the content reset, the next bind finds a different document and sets it, even if it is
    // the one just released.
    content_ = Content();
    // This also destroys a preview opened from one of the images.
    delete imageView_;
    imageView_ = nullptr;
    // bind does not show the view again; the caller has to.
    hide();
}

bool AIChatMessageView::actionsVisible() const {
    return !content_.streaming && (content_.isLatestAnswer || hovered_);
}

void AIChatMessageView::refreshActions() {
    const bool visible = actionsVisible();
    copy_->setVisible(visible);
    // An older answer under the pointer offers its copy button and time, but not this one.
    regenerate_->setVisible(visible && !content_.isUser && content_.isLatestAnswer);
    time_->setVisible(visible);
}

void AIChatMessageView::enterEvent(QEnterEvent*) {
    hovered_ = true;
    refreshActions();
}

void AIChatMessageView::leaveEvent(QEvent*) {
    hovered_ = false;
    refreshActions();
}

void AIChatMessageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a bubble nothing is painted here, and the view stays see-through around its
    // children.
    if (!content_.bubbleRect.isEmpty()) {
        QColor bubble = palette().color(QPalette::WindowText);
        bubble.setAlphaF(isDark(this) ? 0.10 : 0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bubble);
        painter.drawRoundedRect(content_.bubbleRect, 18, 18);
    }
}
