/*
 * Builds the page for one captured screenshot: action buttons, preview, facts, recognized text,
 * related AI items and files. HistoryDetailFiles::of first settles which paths exist, and the
 * sections are built from that one answer. The preview decodes its image on a background pool and
 * then either sizes itself to the picture or shows an explanation. The AI section starts as a
 * loading note, which showRelated replaces once with cards. The buttons of the top row only emit
 * signals for the owner to act on, while the copy buttons on the AI cards and the reveal buttons
 * in the file list do their work directly.
 */
#include "library/HistoryDetailPage.h"

#include "core/AppPreferences.h"
#include "library/HistoryLibraryText.h"
#include "platform/Appearance.h"
#include "platform/BackgroundThread.h"
#include "platform/Clipboard.h"
#include "platform/IconSet.h"
#include "platform/ImageCodec.h"
#include "platform/Workspace.h"
#include "ui/SettingsGroup.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <utility>

// Checks the disk at the moment of the call, and the result is not updated if files come or go
// later. historyCopyPath is set only for a file that exists, whereas exportedPath repeats what the
// session recorded even when that file is gone.
HistoryDetailFiles HistoryDetailFiles::of(const CaptureSession& session) {
    HistoryDetailFiles files;
    if (!session.imagePath.isEmpty() && QFileInfo(session.imagePath).isFile())
        files.historyCopyPath = session.imagePath;
    if (session.exportedPath)
        files.exportedPath = *session.exportedPath;
    // The history copy is preferred, and the export stands in only if it is still on disk. With
    // neither, imagePath stays empty, which disables the file buttons and puts the preview in its
    // empty state.
    if (files.historyCopyPath)
        files.imagePath = files.historyCopyPath;
    else if (files.exportedPath && QFileInfo(*files.exportedPath).isFile())
        files.imagePath = files.exportedPath;
    return files;
}

namespace {
// pointScale multiplies the label's default size, so 0.85 turns a 10 point font into 8.5 points.
// The label has no parent yet; the layout it is added to gives it one.
QLabel* plainLabel(const QString& text, qreal pointScale = 1.0, QFont::Weight weight = QFont::Normal,
                   bool secondary = false) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // stored text is never markup
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * pointScale);
    font.setWeight(weight);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        QColor color = palette.color(QPalette::WindowText);
        // Secondary text is the normal text colour at 62% opacity, taken from the palette as it is
        // when the label is made.
        color.setAlphaF(0.62);
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

QPushButton* softButton(const QString& title, const QString& objectName) {
    auto* button = new QPushButton(title);
    button->setObjectName(objectName);
    button->setFixedHeight(28);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QString abbreviatedFolder(const QString& path) {
    QString folder = QFileInfo(path).absolutePath();
    const QString home = QDir::homePath();
    // The slash keeps a sibling folder from matching: with home /home/u, /home/u/Pictures/a.png
    // gives ~/Pictures, but /home/u2/a.png gives /home/u2.
    if (folder == home || folder.startsWith(home + QLatin1Char('/')))
        folder = QLatin1Char('~') + folder.mid(home.size());
    return folder;
}

// A block of text collapsed to a prefix with "Show more", as the AI cards and the recognised text use.
QWidget* expandableText(const QString& full, const QString& collapsedText, bool monospace = false) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = plainLabel(collapsedText, 0.95, QFont::Normal, true);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (monospace)
        label->setFont(QFont(QStringLiteral("monospace"), label->font().pointSize()));
    layout->addWidget(label);
    // Equal strings mean nothing was cut, so there is no button. Callers rely on this and pass the
    // full text twice when it is short enough.
    if (collapsedText != full) {
        auto* more = new QPushButton(QStringLiteral("Show more"));
        more->setFlat(true);
        more->setObjectName(QStringLiteral("showMore"));
        more->setCursor(Qt::PointingHandCursor);
        // The button's own caption is the state: "Show more" means the text is collapsed now. Both
        // strings are captured as copies because clicks come long after the arguments are gone.
        QObject::connect(more, &QPushButton::clicked, label, [label, more, full, collapsedText] {
            const bool expand = more->text() == QLatin1String("Show more");
            label->setText(expand ? full : collapsedText);
            more->setText(expand ? QStringLiteral("Show less") : QStringLiteral("Show more"));
        });
        layout->addWidget(more, 0, Qt::AlignLeft);
    }
    return box;
}

// The recognised text as "Show more" collapses it: eight lines, and no more than 8 × 70 characters.
QString collapsedLines(const QString& text, int lines) {
    QStringList parts = text.split(QLatin1Char('\n'));
    QString result = parts.mid(0, lines).join(QLatin1Char('\n'));
    // The second limit catches long lines: a single line of 600 characters survives the line cut
    // whole and is then reduced to 8 × 70 = 560.
    if (result.size() > lines * 70)
        result = result.left(lines * 70);
    // The ellipsis is added only if something was dropped. Otherwise the text comes back
    // unchanged, and expandableText sees two equal strings.
    return result == text ? text : result + QChar(0x2026);
}
} // namespace

// ---------------------------------------------------------------------------------------------------

HistoryScreenshotPreview::HistoryScreenshotPreview(const std::optional<QString>& path, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("historyPreview"));
    setMinimumHeight(160);
    // These heights hold until an image has been decoded. updateHeight then replaces the 360,
    // while a preview without a picture keeps its starting height.
    setFixedHeight(path ? 360 : 220);
    setAccessibleName(QStringLiteral("Final screenshot"));
    // Has to come before showEmptyState, which fills in the labels made here.
    buildEmptyState();
    if (!path) {
        showEmptyState();
        return;
    }
    // While this is set, showEmptyState keeps the explanation hidden, so a slow decode is not
    // reported as a missing image.
    loading_ = true;
    // The watcher is a child of the preview: if the page is closed during the decode, the watcher
    // goes too and the result is not delivered to a deleted widget.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        image_ = watcher->result();
        // A path was given, so a null image means the file could not be decoded. That is told
        // apart from the case of no path at all, which leaves unreadable_ alone.
        unreadable_ = image_.isNull();
        // Must be cleared before showEmptyState runs, or a failed decode would leave the frame
        // blank with no message.
        loading_ = false;
        // Deleted later because this code is running inside the watcher's own signal.
        watcher->deleteLater();
        updateHeight();
        showEmptyState();
        update();
        Q_EMIT loaded();
    });
    // Set after the connection so that a quick finish is not missed. The task captures only a copy
    // of the path and no widget, so it may outlive the preview.
    watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(),
                                         [file = *path] { return ImageCodec::thumbnail(file, decodePixels); }));
}

void HistoryScreenshotPreview::buildEmptyState() {
    // Symbol, heading and message stacked in the middle as laid-out labels: a long message wraps onto
    // its own lines below the heading instead of being painted over it.
    emptyState_ = new QWidget(this);
    emptyState_->setObjectName(QStringLiteral("historyPreviewEmptyState"));
    auto* column = new QVBoxLayout(emptyState_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    column->addStretch(1);
    emptySymbol_ = new QLabel;
    emptySymbol_->setFixedSize(28, 28);
    emptySymbol_->setAlignment(Qt::AlignCenter);
    emptyTitle_ = new QLabel;
    emptyTitle_->setObjectName(QStringLiteral("historyPreviewEmptyTitle"));
    emptyTitle_->setTextFormat(Qt::PlainText);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setFont(Appearance::systemFont(12.5, QFont::Medium));
    emptyMessage_ = new QLabel;
    emptyMessage_->setObjectName(QStringLiteral("historyPreviewEmptyMessage"));
    emptyMessage_->setTextFormat(Qt::PlainText);
    emptyMessage_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setFont(Appearance::systemFont(11));
    // The fixed width lets showEmptyState ask for the wrapped height of the message before any
    // layout has run.
    emptyMessage_->setFixedWidth(220);
    column->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    column->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    column->addWidget(emptyMessage_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    emptyState_->hide();
}

// Also called after a successful load, where it only hides the panel. Texts and colours are set
// when the panel is about to show, since the reason is not known earlier.
void HistoryScreenshotPreview::showEmptyState() {
    const bool empty = image_.isNull() && !loading_;
    emptyState_->setVisible(empty);
    if (!empty)
        return;
    const bool dark = Appearance::isDark(this);
    emptySymbol_->setPixmap(IconSet::pixmap(QStringLiteral("photo"), 22,
                                            Appearance::color(SystemColor::tertiaryLabel, dark), SymbolWeight::medium,
                                            devicePixelRatioF()));
    emptyTitle_->setText(unreadable_ ? QStringLiteral("Image unavailable")
                                     : QStringLiteral("Preview no longer available"));
    emptyMessage_->setText(messageText());
    QPalette secondary = emptyMessage_->palette();
    secondary.setColor(QPalette::WindowText, Appearance::color(SystemColor::secondaryLabel, dark));
    emptyMessage_->setPalette(secondary);
    // The height is fixed to what the wrapped text needs at that width, so the column cannot
    // squeeze a long message and cut off its last lines.
    emptyMessage_->setFixedHeight(emptyMessage_->heightForWidth(emptyMessage_->width()));
    // The panel is in no layout of the preview, so its geometry is set by hand here and again on
    // each resize.
    emptyState_->setGeometry(rect());
}

// Empty while loading or when a picture is shown; otherwise it gives the same reason that the
// panel displays.
QString HistoryScreenshotPreview::messageText() const {
    if (!image_.isNull() || loading_)
        return {};
    return unreadable_ ? unreadableMessage() : missingMessage();
}

void HistoryScreenshotPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (emptyState_)
        emptyState_->setGeometry(rect());
    updateHeight();
}

void HistoryScreenshotPreview::updateHeight() {
    if (image_.isNull() || width() <= 0)
        return;
    // The ratio is width to height. The floor of 0.01 keeps the division below from growing huge
    // for an extremely tall, thin image.
    const double ratio =
        std::max(0.01, image_.height() > 1 ? double(image_.width()) / image_.height() : image_.width());
    // The 48 is the 24 pixel margin that paintEvent leaves above and below. A 1600 × 900 image in
    // a 480 wide preview needs 270 + 48 = 318; at 800 wide it would need 498 and is held at 360,
    // and a flat 1600 × 100 strip is raised from 78 to 160.
    const int target = std::clamp(int(std::lround(width() / ratio + 48)), 160, 360);
    // Setting the height causes another resizeEvent, which calls this again. The target depends on
    // the width alone, so with the width unchanged the second pass finds nothing to do.
    if (std::abs(target - height()) > 0)
        setFixedHeight(target);
}

void HistoryScreenshotPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(frame, dark ? QColor::fromRgbF(0.1, 0.1, 0.1) : QColor::fromRgbF(0.93, 0.93, 0.93));
    if (image_.isNull())
        return; // loading, or the empty state's labels say why there is no picture
    const QRectF area = QRectF(rect()).adjusted(24, 24, -24, -24);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const double ratio = double(image_.width()) / std::max(1, image_.height());
    const double areaRatio = area.height() > 1 ? area.width() / area.height() : area.width();
    // Fits the whole image inside the area without cropping. At 480 × 318 the area is 432 × 270, a
    // ratio of 1.6; a 1600 × 900 image has 1.78, so the width limits it and it is drawn at 432 ×
    // 243, centred. Small images are scaled up by the same rule.
    QSizeF size =
        areaRatio < ratio ? QSizeF(area.width(), area.width() / ratio) : QSizeF(ratio * area.height(), area.height());
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(area.center());
    // A simple shadow, drawn first so that the image covers most of it: 3 pixels stay visible
    // below and 1 at each side.
    painter.fillRect(target.translated(0, 2).adjusted(-1, -1, 1, 1), QColor(0, 0, 0, dark ? 107 : 46));
    painter.drawImage(target, image_);
}

// ---------------------------------------------------------------------------------------------------

HistoryDetailPage::HistoryDetailPage(const CaptureSession& session, const QList<CaptureActionRecord>& actions,
                                     const QList<AIChatSession>& chats, QWidget* parent)
    : HistoryDetailPage(session, parent) {
    // The other constructor has already put up the loading note. Filling the section here removes
    // it before the page can be shown.
    showRelated(actions, chats);
}

HistoryDetailPage::HistoryDetailPage(const CaptureSession& session, QWidget* parent) : QWidget(parent) {
    // Looked up once and shared, so the buttons, the preview, the size and the file list agree
    // about which image exists.
    const HistoryDetailFiles files = HistoryDetailFiles::of(session);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 12, 20, 20);
    stack->setSpacing(20);
    stack->addWidget(makeActionsRow(files.imagePath.has_value()));
    stack->addSpacing(-8);
    preview_ = new HistoryScreenshotPreview(files.imagePath);
    stack->addWidget(preview_);
    stack->addWidget(new SettingsGroup(QStringLiteral("Details"),
                                       SettingsGroupBody::card(makeDetails(session, files), 12, 14, 12, 14)));
    stack->addWidget(makeRecognizedText(session));
    // Holds the place between the recognized text and the files, so groups that arrive later land
    // there and not at the bottom.
    related_ = new QVBoxLayout;
    related_->setContentsMargins(0, 0, 0, 0);
    related_->setSpacing(20);
    loadingNote_ = plainLabel(loadingRelatedText(), 1.0, QFont::Normal, true);
    loadingNote_->setObjectName(QStringLiteral("relatedLoading"));
    related_->addWidget(loadingNote_);
    stack->addLayout(related_);
    stack->addWidget(makeFiles(files));
    stack->addStretch(1);
}

void HistoryDetailPage::showRelated(const QList<CaptureActionRecord>& actions, const QList<AIChatSession>& chats) {
    // The note doubles as the marker that related items are still awaited. Once it is gone,
    // further calls do nothing, so cards cannot be added twice.
    if (!loadingNote_)
        return;
    // Deleted at once rather than later, so the note and the cards are not on the page together.
    // If both lists are empty, the section simply disappears.
    delete std::exchange(loadingNote_, nullptr);
    if (!actions.isEmpty()) {
        auto* list = new QWidget;
        auto* layout = new QVBoxLayout(list);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (const CaptureActionRecord& record : actions)
            layout->addWidget(makeActionCard(record));
        addRelatedGroup(new SettingsGroup(QStringLiteral("AI Actions"), SettingsGroupBody::plain(list)));
    }
    if (!chats.isEmpty()) {
        auto* list = new QWidget;
        auto* layout = new QVBoxLayout(list);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (const AIChatSession& chat : chats)
            layout->addWidget(makeChatCard(chat));
        addRelatedGroup(new SettingsGroup(QStringLiteral("AI Chat"), SettingsGroupBody::plain(list)));
    }
}

void HistoryDetailPage::addRelatedGroup(QWidget* group) {
    related_->addWidget(group);
    // A layout shows what it gains on a shown page only at the next turn of the event loop: shown here,
    // the group is there the moment the page stops saying it is loading.
    group->show();
}

QWidget* HistoryDetailPage::makeActionsRow(bool hasFile) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    openButton_ = softButton(QStringLiteral("Open in Editor"), QStringLiteral("openInEditor"));
    copyButton_ = softButton(QStringLiteral("Copy"), QStringLiteral("copyImage"));
    revealButton_ = softButton(QStringLiteral("Show in Files"), QStringLiteral("reveal"));
    deleteButton_ = softButton(QStringLiteral("Delete"), QStringLiteral("delete"));
    deleteButton_->setToolTip(QStringLiteral("Delete screenshot"));
    deleteButton_->setAccessibleName(QStringLiteral("Delete screenshot"));
    // These three need an image file. Delete is left out of the loop and stays enabled, so an
    // entry whose image is gone can still be removed.
    for (QPushButton* button : {openButton_, copyButton_, revealButton_}) {
        button->setEnabled(hasFile);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    layout->addWidget(deleteButton_);
    connect(openButton_, &QPushButton::clicked, this, &HistoryDetailPage::openInEditorRequested);
    connect(copyButton_, &QPushButton::clicked, this, &HistoryDetailPage::copyImageRequested);
    connect(revealButton_, &QPushButton::clicked, this, &HistoryDetailPage::revealRequested);
    connect(deleteButton_, &QPushButton::clicked, this, &HistoryDetailPage::deleteRequested);
    return row;
}

QWidget* HistoryDetailPage::makeDetails(const CaptureSession& session, const HistoryDetailFiles& files) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The dimensions come from the session and remain when the file is gone; only the byte size
    // after the dot needs the file. It belongs to whichever file imagePath chose, which may be the
    // export.
    QString size = QStringLiteral("%1 × %2").arg(session.width).arg(session.height);
    if (files.imagePath) {
        const QFileInfo info(*files.imagePath);
        if (info.exists())
            size += QStringLiteral(" · ") + QLocale().formattedDataSize(info.size());
    }
    const QList<std::pair<QString, QString>> facts = {
        {QStringLiteral("Captured"), QLocale().toString(session.createdAt.toLocalTime(), QLocale::ShortFormat)},
        {QStringLiteral("Type"), HistoryLibraryText::modeTitle(session.mode)},
        {QStringLiteral("Size"), size},
    };
    for (const auto& [title, value] : facts) {
        auto* fact = new QWidget;
        auto* factLayout = new QVBoxLayout(fact);
        factLayout->setContentsMargins(0, 0, 0, 0);
        factLayout->setSpacing(3);
        factLayout->addWidget(plainLabel(title, 0.85, QFont::Normal, true));
        QLabel* valueLabel = plainLabel(value, 1.0, QFont::Medium);
        // The object name follows from the title, as in "fact_Size", so changing a title changes
        // the name the label is found by.
        valueLabel->setObjectName(QStringLiteral("fact_") + title);
        valueLabel->setToolTip(value);
        factLayout->addWidget(valueLabel);
        layout->addWidget(fact, 1, Qt::AlignTop);
    }
    return row;
}

QWidget* HistoryDetailPage::makeRecognizedText(const CaptureSession& session) {
    const QString title = QStringLiteral("Recognized Text");
    // An absent text and an empty one mean different things: absent means recognition has not
    // delivered yet, empty means it ran and found nothing. The note is chosen when the page is
    // built and is not changed here afterwards.
    if (!session.ocrText || session.ocrText->isEmpty()) {
        const QString note = session.ocrText ? QStringLiteral("No text was found in this screenshot.")
                                             : QStringLiteral("Recognizing text in this screenshot…");
        QLabel* label = plainLabel(note, 1.0, QFont::Normal, true);
        label->setObjectName(QStringLiteral("recognizedTextNote"));
        return new SettingsGroup(title, SettingsGroupBody::card(label, 12, 14, 12, 14));
    }
    const QString& text = *session.ocrText;
    // A text that is not truncatable is passed on as its own collapsed form, which makes
    // expandableText leave out the button.
    const QString collapsedText = HistoryLibraryText::isTruncatable(text, 8) ? collapsedLines(text, 8) : text;
    auto* copy = new QPushButton(QStringLiteral("Copy"));
    copy->setFlat(true);
    copy->setObjectName(QStringLiteral("copyRecognizedText"));
    connect(copy, &QPushButton::clicked, this, &HistoryDetailPage::copyRecognizedTextRequested);
    return new SettingsGroup(title, SettingsGroupBody::card(expandableText(text, collapsedText), 12, 14, 12, 14),
                             std::nullopt, copy);
}

QWidget* HistoryDetailPage::makeActionCard(const CaptureActionRecord& record) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("historyActionCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* name = plainLabel(record.actionName, 1.0, QFont::DemiBold);
    if (record.error)
        name->setStyleSheet(QStringLiteral("color: #d0312d;"));
    names->addWidget(name);
    const QString providerLine =
        HistoryLibraryText::providerName(record.providerID) + QStringLiteral(" · ") + record.model;
    QLabel* provider = plainLabel(providerLine, 0.85, QFont::Normal, true);
    provider->setToolTip(providerLine);
    names->addWidget(provider);
    header->addLayout(names, 1);
    // The helpers take a list, so one record becomes a list of one usage, or an empty list when it
    // has none.
    const QList<AIUsage> usages = record.hasUsage() ? QList<AIUsage>{record.usage()} : QList<AIUsage>{};
    QLabel* badge = plainLabel(HistoryLibraryText::usageBadgeText(usages, record.providerID), 0.8, QFont::Medium, true);
    badge->setObjectName(QStringLiteral("usageBadge"));
    header->addWidget(badge, 0, Qt::AlignTop);
    layout->addLayout(header);
    if (const std::optional<QString> tokens = HistoryLibraryText::tokenSummary(usages))
        layout->addWidget(plainLabel(*tokens, 0.85, QFont::Normal, true));
    // This captures by reference, which is fine only because it is called before the function
    // returns. The click handler inside runs later and therefore holds its own copies.
    auto addBlock = [&](const QString& blockTitle, const QString& text, int limit, bool isError) {
        auto* block = new QWidget;
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(11, 9, 11, 10);
        blockLayout->setSpacing(6);
        auto* blockHeader = new QHBoxLayout;
        QLabel* caption = plainLabel(blockTitle.toUpper(), 0.75, QFont::DemiBold, !isError);
        if (isError)
            caption->setStyleSheet(QStringLiteral("color: #d0312d;"));
        blockHeader->addWidget(caption);
        blockHeader->addStretch(1);
        auto* copy = new QPushButton(QStringLiteral("Copy"));
        copy->setFlat(true);
        copy->setToolTip(QStringLiteral("Copy ") + blockTitle.toLower());
        copy->setAccessibleName(copy->toolTip());
        connect(copy, &QPushButton::clicked, copy, [copy, text] {
            // Copies the full text even while the block is collapsed.
            Clipboard::shared().setText(text);
            copy->setText(QStringLiteral("Copied"));
            // The button is the timer's context, so if the card is deleted within the 1.2 seconds
            // the callback is dropped.
            QTimer::singleShot(1200, copy, [copy] { copy->setText(QStringLiteral("Copy")); });
        });
        blockHeader->addWidget(copy);
        blockLayout->addLayout(blockHeader);
        blockLayout->addWidget(expandableText(text, HistoryLibraryText::collapsed(text, limit)));
        layout->addWidget(block);
    };
    addBlock(QStringLiteral("Instruction"), record.prompt, 240, false);
    // An error takes the place of the result: with both present only the error is shown. If the
    // chosen text is empty, the card ends after the instruction.
    const QString answer = record.error ? *record.error : record.result;
    if (!answer.isEmpty())
        addBlock(record.error ? QStringLiteral("Error") : QStringLiteral("Result"), answer, 420,
                 record.error.has_value());
    return card;
}

QWidget* HistoryDetailPage::makeChatCard(const AIChatSession& chat) {
    auto* card = new QWidget;
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(10);
    QLabel* title = plainLabel(chat.title, 1.0, QFont::Medium);
    layout->addWidget(title, 1);
    auto* open = softButton(QStringLiteral("Open Chat"), QStringLiteral("openChat"));
    // The id is copied, since chat refers to an item of the caller's list that may no longer exist
    // when the button is clicked.
    connect(open, &QPushButton::clicked, this, [this, id = chat.id] { Q_EMIT openChatRequested(id); });
    layout->addWidget(open);
    return card;
}

QWidget* HistoryDetailPage::makeFiles(const HistoryDetailFiles& files) {
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // For an export at ~/Pictures/a.png the row reads "a.png" above "Exported · ~/Pictures".
    // Without a path it shows the dimmed retention text above the bare title, with no button or
    // tooltip.
    auto addRow = [&](const QString& title, const std::optional<QString>& path, const QString& objectName) {
        auto* row = new QWidget;
        row->setObjectName(objectName);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        QLabel* name = plainLabel(path ? QFileInfo(*path).fileName() : QStringLiteral("Cleared by retention setting"),
                                  1.0, QFont::Medium, !path);
        name->setObjectName(QStringLiteral("fileName"));
        text->addWidget(name);
        text->addWidget(plainLabel(path ? title + QStringLiteral(" · ") + abbreviatedFolder(*path) : title, 0.85,
                                   QFont::Normal, true));
        rowLayout->addLayout(text, 1);
        if (path) {
            row->setToolTip(*path);
            auto* reveal = softButton(QStringLiteral("Show in Files"), QStringLiteral("revealFile"));
            connect(reveal, &QPushButton::clicked, reveal, [file = *path] { Workspace::revealFile(file); });
            rowLayout->addWidget(reveal);
        }
        layout->addWidget(row);
    };
    addRow(QStringLiteral("History copy"), files.historyCopyPath, QStringLiteral("historyCopyRow"));
    // The history row is present even without a copy, to say that it was cleared, but an export
    // that was not recorded gets no row.
    if (files.exportedPath)
        addRow(QStringLiteral("Exported"), files.exportedPath, QStringLiteral("exportedRow"));
    // The retention setting is read while the page is built, so a later change shows only on a
    // page built after it.
    return new SettingsGroup(QStringLiteral("Files"), SettingsGroupBody::card(list, 12, 14, 12, 14),
                             HistoryLibraryText::retentionNote(AppPreferences::historyImageRetention()));
}
