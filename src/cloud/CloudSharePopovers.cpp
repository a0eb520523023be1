/*
 * Shows two small popovers above an anchor: one states what is needed before sharing and offers an
 * action, the other lets the user choose how to upload. Each show() hides the popover, builds a
 * new content widget, gives it callbacks and shows the window again. A click travels from the
 * button through the content's callback, which hides the popover and then calls the function the
 * caller passed in. The content sizes appear both in the widgets and in show(), and the two places
 * must agree.
 */
#include "cloud/CloudSharePopovers.h"

#include "app/AppPreferences.h"
#include "platform/IconSet.h"
#include "ui/LinkButton.h"
#include "ui/PopoverWindow.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// MARK: Requirement

CloudShareRequirementViewController::CloudShareRequirementViewController(const QString& title, const QString& message,
                                                                         const QString& actionTitle, QWidget* parent)
    : QWidget(parent) {
    // The children are placed by hand against this size, which show() repeats for the window.
    setFixedSize(300, 120);
    auto* icon =
        new SymbolView(QStringLiteral("icloud.slash"), 17, SymbolWeight::medium, SystemColor::secondaryLabel, this);
    icon->setObjectName(QStringLiteral("requirementIcon"));
    icon->setAccessibleName(title);
    icon->setGeometry(16, 17, 20, 20);

    auto* titleLabel = new SystemLabel(title, 13, QFont::DemiBold, SystemColor::label, this);
    titleLabel->setObjectName(QStringLiteral("requirementTitle"));
    titleLabel->setTailTruncation(true);
    // The text starts 10 to the right of the icon, which ends at 16 + 20 = 36, and stops 16 before
    // the edge: 300 - 46 - 16 = 238 wide.
    titleLabel->setGeometry(46, 15, 300 - 46 - 16, 18);

    auto* messageLabel = new SystemLabel(message, 12, QFont::Normal, SystemColor::secondaryLabel, this);
    messageLabel->setObjectName(QStringLiteral("requirementMessage"));
    messageLabel->setWordWrap(true);
    messageLabel->setGeometry(46, 38, 300 - 46 - 16, 34);

    auto* button = new QPushButton(actionTitle, this);
    button->setObjectName(QStringLiteral("requirementAction"));
    button->setDefault(true);
    button->setAutoDefault(true);
    // Must come before the move: the width depends on the action text, and the button is placed by
    // its right and bottom edges. A button 80 wide starts at 300 - 16 - 80 = 204.
    button->adjustSize();
    button->move(300 - 16 - button->width(), 120 - 12 - button->height());
    connect(button, &QPushButton::clicked, this, &CloudShareRequirementViewController::actionClicked);
}

void CloudShareRequirementViewController::actionClicked() {
    if (onAction)
        onAction();
}

CloudShareRequirementPopover::CloudShareRequirementPopover(QWidget* owner) : popover_(new PopoverWindow(owner)) {}

void CloudShareRequirementPopover::show(const QString& title, const QString& message, const QString& actionTitle,
                                        QWidget* anchor, std::function<void()> action) {
    // Without a window or an anchor nothing is shown and the action is dropped without being
    // called.
    if (!popover_ || !anchor)
        return;
    popover_->hide();
    auto* content = new CloudShareRequirementViewController(title, message, actionTitle);
    QPointer<PopoverWindow> popover(popover_);
    // The callback holds a guarded pointer, so it does not touch a window that has been destroyed.
    // The popover is hidden before the action runs, so it is out of the way of anything the action
    // opens.
    content->onAction = [popover, action = std::move(action)] {
        if (popover)
            popover->hide();
        if (action)
            action();
    };
    popover_->setContentWidget(content);
    popover_->setContentSize({300, 120});
    popover_->showRelativeTo(anchor, anchor->rect(), PopoverWindow::Edge::above);
    // Found by object name, so renaming the button in the constructor without changing this would
    // silently lose the initial focus.
    if (auto* button = content->findChild<QPushButton*>(QStringLiteral("requirementAction")))
        button->setFocus();
}

// MARK: Visibility

CloudUploadVisibilityRow::CloudUploadVisibilityRow(const QString& symbol, const QString& title, const QString& detail,
                                                   bool isDefault, QWidget* parent)
    : QPushButton(title, parent), symbol_(symbol), detail_(isDefault ? detail + QStringLiteral(" · Default") : detail) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    // Tab can reach the row but a click does not give it focus, so clicking does not leave the
    // focus highlight behind.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(48);
}

// The content is 280 wide with margins of 8 on both sides, which leaves 264.
QSize CloudUploadVisibilityRow::sizeHint() const {
    return {264, 48};
}

void CloudUploadVisibilityRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void CloudUploadVisibilityRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

// Draws the whole row itself and never calls the base class, so the button's own frame, text and
// focus mark do not appear. The title comes from text(), where the constructor put it.
void CloudUploadVisibilityRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus gets the same fill as the pointer; without it a keyboard user could not see
    // which row is current.
    if (hovered_ || hasFocus()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(path, Appearance::withAlpha(Appearance::color(SystemColor::label, this), 0.08));
    }
    const qreal dpr = devicePixelRatioF();
    // The device pixel ratio is passed on so the icon can stay sharp on a scaled screen, while it
    // is drawn into 20 by 20 logical pixels. In a row 48 high it starts at (48 - 20) / 2 = 14.
    const QImage icon =
        IconSet::image(symbol_, 20, Appearance::color(SystemColor::secondaryLabel, this), SymbolWeight::medium, dpr);
    painter.drawImage(QRectF(10, (height() - 20) / 2.0, 20, 20), icon);
    const int textX = 10 + 20 + 10;
    // For a row 264 wide this is 264 - 40 - 10 = 214; longer texts end in an ellipsis.
    const int textWidth = width() - textX - 10;
    painter.setFont(Appearance::systemFont(13, QFont::Medium));
    painter.setPen(Appearance::color(SystemColor::label, this));
    const QFontMetrics titleMetrics(painter.font());
    painter.drawText(QRect(textX, 7, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    painter.setFont(Appearance::systemFont(11));
    painter.setPen(Appearance::color(SystemColor::secondaryLabel, this));
    const QFontMetrics detailMetrics(painter.font());
    // Placed from the measured title height, so the lines do not overlap with a larger font: a
    // title 16 high puts the detail at 7 + 16 + 2 = 25.
    painter.drawText(QRect(textX, 7 + titleMetrics.height() + 2, textWidth, detailMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, detailMetrics.elidedText(detail_, Qt::ElideRight, textWidth));
}

CloudUploadVisibilityViewController::CloudUploadVisibilityViewController(CloudShareVisibility defaultVisibility,
                                                                         QWidget* parent)
    : QWidget(parent) {
    // The two rows and the gap between them take 48 + 2 + 48 = 98 and the vertical margins 18,
    // which leaves 40 for the stretch, the settings link and the spacing around them.
    setFixedSize(280, 156);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 10);
    layout->setSpacing(2);
    struct Choice {
        CloudShareVisibility visibility;
        const char* symbol;
        const char* title;
        const char* detail;
    };
    // The order here is the order on screen. The default choice is only marked in its detail text;
    // it is not moved to the top or selected.
    const Choice choices[] = {
        {CloudShareVisibility::publicLink, "link", "Upload & copy public link", "Anyone with the link can view"},
        {CloudShareVisibility::privateUpload, "lock", "Upload privately", "Only you can view it in the Dashboard"},
    };
    for (const Choice& choice : choices) {
        auto* row = new CloudUploadVisibilityRow(QString::fromLatin1(choice.symbol), QString::fromUtf8(choice.title),
                                                 QString::fromUtf8(choice.detail),
                                                 choice.visibility == defaultVisibility, this);
        row->setObjectName(QStringLiteral("visibility_") + rawValue(choice.visibility));
        // Copied for the lambda, which runs long after the loop and its array are gone.
        const CloudShareVisibility visibility = choice.visibility;
        connect(row, &QPushButton::clicked, this, [this, visibility] {
            if (onSelect)
                onSelect(visibility);
        });
        layout->addWidget(row);
    }
    // Takes up the spare height, so the rows stay at the top and the link at the bottom.
    layout->addStretch(1);
    auto* settings = new LinkButton(QStringLiteral("Change default in Settings"), this);
    settings->setObjectName(QStringLiteral("uploadSettings"));
    settings->setFont(Appearance::systemFont(11));
    connect(settings, &QAbstractButton::clicked, this, &CloudUploadVisibilityViewController::openSettingsClicked);
    auto* linkRow = new QHBoxLayout;
    // The same inset of 10 at which the rows draw their icons.
    linkRow->setContentsMargins(10, 0, 0, 0);
    linkRow->addWidget(settings);
    linkRow->addStretch(1);
    layout->addLayout(linkRow);
}

void CloudUploadVisibilityViewController::openSettingsClicked() {
    if (onOpenSettings)
        onOpenSettings();
}

CloudUploadVisibilityPopover::CloudUploadVisibilityPopover(QWidget* owner) : popover_(new PopoverWindow(owner)) {}

void CloudUploadVisibilityPopover::show(QWidget* anchor, std::function<void(CloudShareVisibility)> onSelect,
                                        std::function<void()> onOpenSettings) {
    if (!popover_ || !anchor)
        return;
    popover_->hide();
    // Read at each show, so a default changed in the settings since the last time is marked
    // correctly.
    auto* content = new CloudUploadVisibilityViewController(AppPreferences::cloudShareVisibility());
    QPointer<PopoverWindow> popover(popover_);
    // The choice goes to the caller alone; the stored default is not changed here.
    content->onSelect = [popover, onSelect = std::move(onSelect)](CloudShareVisibility visibility) {
        if (popover)
            popover->hide();
        if (onSelect)
            onSelect(visibility);
    };
    content->onOpenSettings = [popover, onOpenSettings = std::move(onOpenSettings)] {
        if (popover)
            popover->hide();
        if (onOpenSettings)
            onOpenSettings();
    };
    popover_->setContentWidget(content);
    popover_->setContentSize({280, 156});
    // Unlike the requirement popover, this one sets no initial focus on a button.
    popover_->showRelativeTo(anchor, anchor->rect(), PopoverWindow::Edge::above);
}
