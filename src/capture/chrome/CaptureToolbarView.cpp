#include "capture/chrome/CaptureToolbarView.h"

#include "annotation/AnnotationToolCatalog.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "core/AppPreferences.h"
#include "core/Hotkeys.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/KeyCodeMap.h"
#include "ui/CaptureGlassSurfaceView.h"
#include "ui/LinkButton.h"
#include "ui/PopoverWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kButtonSize = 30;
constexpr int kIconSize = 18;

// Icons are rendered at twice the point size so they stay crisp on scaled screens.
QImage namedIcon(const QString& name) {
    return IconSet::image(name, kIconSize, Qt::black, SymbolWeight::regular, 2.0);
}

QImage toolIcon(AnnotationTool tool) {
    const AnnotationToolIcon icon = AnnotationToolCatalog::icon(tool);
    if (icon.drawnPixelate)
        return AnnotationToolCatalog::pixelateToolIconImage(2.0);
    if (!icon.preferredSymbol.isEmpty() && IconSet::contains(icon.preferredSymbol))
        return namedIcon(icon.preferredSymbol);
    return namedIcon(icon.name);
}

QLabel* makeLabel(const QString& text, qreal size, QFont::Weight weight, SystemColor color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Appearance::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Appearance::color(color, label));
    label->setPalette(palette);
    return label;
}

} // namespace

CaptureToolbarView::CaptureToolbarView(QWidget* parent)
    : QWidget(parent), uploadRequirementPopover_(new PopoverWindow(this)),
      uploadVisibilityPopover_(new PopoverWindow(this)), glassSurface_(new CaptureGlassSurfaceView(20, this)) {
    resize(440, barHeight);
    buildContent();
}

CaptureToolbarView::~CaptureToolbarView() = default;

QString CaptureToolbarView::toolTip(const QString& title, const QString& shortcutName) {
    const auto shortcut = Hotkeys::shortcut(shortcutName);
    const QString keys = shortcut ? KeyCodeMap::displayString(*shortcut) : QStringLiteral("None");
    return title + QStringLiteral(" (") + keys + QLatin1Char(')');
}

void CaptureToolbarView::buildContent() {
    // The bar reads the same on any desktop theme: it always uses the light appearance.
    setPalette(Appearance::standardPalette(false));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(barHeight);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(glassSurface_);

    row_ = new QHBoxLayout(glassSurface_->contentView());
    row_->setSpacing(3);
    row_->setContentsMargins(8, 4, 8, 4);
    row_->setAlignment(Qt::AlignVCenter);

    for (AnnotationTool tool : AnnotationToolCatalog::catalogTools()) {
        const QString shortcutName = AnnotationToolCatalog::shortcutName(tool);
        auto* button = addButton(toolIcon(tool), AnnotationToolCatalog::displayName(tool), shortcutName, nullptr);
        button->setObjectName(annotationToolRawValue(tool));
        connect(button, &QAbstractButton::clicked, this, [this, button] { toolClicked(button); });
        toolButtons_.insert(tool, button);
    }
    row_->addWidget(makeSeparator());
    addButton(namedIcon(QStringLiteral("undo-2")), QStringLiteral("Undo"), QStringLiteral("captureOverlay.undo"),
              &CaptureToolbarView::undoClicked);
    addButton(namedIcon(QStringLiteral("redo-2")), QStringLiteral("Redo"), QStringLiteral("captureOverlay.redo"),
              &CaptureToolbarView::redoClicked);
    row_->addWidget(makeSeparator());
    const QImage sparkles =
        IconSet::contains(QStringLiteral("sparkles")) ? namedIcon(QStringLiteral("sparkles")) : QImage();
    aiActionButton_ = addButton(sparkles, QStringLiteral("AI Actions"), {}, &CaptureToolbarView::aiActionsClicked);
    row_->addWidget(makeSeparator());
    editButton_ = addButton(namedIcon(QStringLiteral("sliders-horizontal")), QStringLiteral("Open Screenshot Editor"),
                            {}, &CaptureToolbarView::editClicked);
    addButton(namedIcon(QStringLiteral("copy")), QStringLiteral("Copy to Clipboard"),
              QStringLiteral("captureOverlay.copy"), &CaptureToolbarView::copyClicked);
    addButton(namedIcon(QStringLiteral("download")), QStringLiteral("Save Image"),
              QStringLiteral("captureOverlay.save"), &CaptureToolbarView::saveClicked);
    uploadButton_ = addButton(namedIcon(QStringLiteral("cloud-upload")), QStringLiteral("Upload and Copy Link"),
                              QStringLiteral("captureOverlay.upload"), &CaptureToolbarView::uploadClicked);
    QPointer<CaptureToolbarView> weakSelf(this);
    uploadButton_->onSecondaryClick = [weakSelf] {
        if (weakSelf)
            weakSelf->showUploadOptions();
    };
    addButton(namedIcon(QStringLiteral("x")), QStringLiteral("Cancel"), QStringLiteral("captureOverlay.cancel"),
              &CaptureToolbarView::cancelClicked, Appearance::color(SystemColor::red, false));
    addButton(namedIcon(QStringLiteral("check")), QStringLiteral("Done / Copy"),
              QStringLiteral("captureOverlay.confirm"), &CaptureToolbarView::doneClicked,
              Appearance::color(SystemColor::green, false));

    updateToolSelection();
    adjustSize();
}

CaptureToolbarButton* CaptureToolbarView::addButton(const QImage& icon, const QString& title,
                                                    const QString& shortcutName, void (CaptureToolbarView::*action)(),
                                                    const QColor& tint) {
    QString tip = shortcutName.isEmpty() ? title : toolTip(title, shortcutName);
    if (shortcutName == QLatin1String("captureOverlay.upload"))
        tip += QStringLiteral(" - Right-click for options");
    CaptureToolbarButton::Colors colors;
    if (tint.isValid()) {
        colors.tint = tint;
        colors.hoverBackground = Appearance::withAlpha(tint, 0.12);
    }
    auto* button = new CaptureToolbarButton(icon, tip, kButtonSize, kIconSize, colors, false, this);
    if (action)
        connect(button, &QAbstractButton::clicked, this, action);
    row_->addWidget(button, 0, Qt::AlignVCenter);
    allButtons_.append(button);
    return button;
}

QWidget* CaptureToolbarView::makeSeparator() {
    auto* separator = new QWidget(this);
    separator->setFixedSize(1, 18);
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 31); border-radius: 0px;"));
    return separator;
}

void CaptureToolbarView::setActiveTool(AnnotationTool tool) {
    activeTool_ = tool;
    updateToolSelection();
}

void CaptureToolbarView::updateToolSelection() {
    for (auto it = toolButtons_.cbegin(); it != toolButtons_.cend(); ++it) {
        it.value()->setToolActive(it.key() == activeTool_);
        it.value()->updateAppearance();
    }
}

void CaptureToolbarView::toolClicked(CaptureToolbarButton* sender) {
    if (!sender)
        return;
    const auto tool = annotationToolFromRawValue(sender->objectName());
    if (!tool)
        return;
    // Clicking the active tool puts the pointer back to selecting.
    activeTool_ = *tool == activeTool_ ? AnnotationTool::select : *tool;
    updateToolSelection();
    if (onToolSelected)
        onToolSelected(activeTool_);
}

void CaptureToolbarView::undoClicked() {
    if (onUndo)
        onUndo();
}
void CaptureToolbarView::redoClicked() {
    if (onRedo)
        onRedo();
}
void CaptureToolbarView::aiActionsClicked() {
    if (onAIRailToggled)
        onAIRailToggled();
}
void CaptureToolbarView::editClicked() {
    if (onEdit)
        onEdit();
}
void CaptureToolbarView::saveClicked() {
    if (onSave)
        onSave();
}
void CaptureToolbarView::uploadClicked() {
    if (onUpload)
        onUpload(std::nullopt);
}
void CaptureToolbarView::copyClicked() {
    if (onCopy)
        onCopy();
}
void CaptureToolbarView::cancelClicked() {
    if (onCancel)
        onCancel();
}
void CaptureToolbarView::doneClicked() {
    if (onDone)
        onDone();
}

void CaptureToolbarView::showUploadRequirement(const QString& title, const QString& message, const QString& actionTitle,
                                               std::function<void()> action) {
    if (!uploadButton_)
        return;
    uploadRequirementPopover_->hide();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);
    auto* titleLabel = makeLabel(title, 13, QFont::DemiBold, SystemColor::label, content);
    titleLabel->setObjectName(QStringLiteral("requirementTitle"));
    auto* messageLabel = makeLabel(message, 12, QFont::Normal, SystemColor::secondaryLabel, content);
    messageLabel->setObjectName(QStringLiteral("requirementMessage"));
    auto* button = new QPushButton(actionTitle, content);
    button->setObjectName(QStringLiteral("requirementAction"));
    button->setDefault(true);
    layout->addWidget(titleLabel);
    layout->addWidget(messageLabel);
    layout->addStretch(1);
    layout->addWidget(button, 0, Qt::AlignRight);
    QPointer<PopoverWindow> popover(uploadRequirementPopover_);
    connect(button, &QPushButton::clicked, content, [popover, action = std::move(action)] {
        if (popover)
            popover->hide();
        if (action)
            action();
    });
    uploadRequirementPopover_->setContentWidget(content);
    uploadRequirementPopover_->setContentSize({300, 120});
    uploadRequirementPopover_->showRelativeTo(uploadButton_, uploadButton_->rect(), PopoverWindow::Edge::above);
}

void CaptureToolbarView::showUploadOptions() {
    if (!uploadButton_)
        return;
    uploadVisibilityPopover_->hide();
    QPointer<CaptureToolbarView> weakSelf(this);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(
        makeLabel(QStringLiteral("Share this screenshot"), 13, QFont::DemiBold, SystemColor::label, content));
    const CloudShareVisibility current = AppPreferences::cloudShareVisibility();
    auto addChoice = [&](CloudShareVisibility visibility, const QString& title) {
        auto* choice = new QPushButton(title, content);
        choice->setObjectName(QStringLiteral("visibility_") + rawValue(visibility));
        choice->setDefault(visibility == current);
        connect(choice, &QPushButton::clicked, content, [weakSelf, visibility] {
            if (!weakSelf)
                return;
            weakSelf->uploadVisibilityPopover_->hide();
            if (weakSelf->onUpload)
                weakSelf->onUpload(visibility);
        });
        layout->addWidget(choice);
    };
    addChoice(CloudShareVisibility::publicLink, QStringLiteral("Anyone with the link"));
    addChoice(CloudShareVisibility::privateUpload, QStringLiteral("Only me"));
    auto* settings = new LinkButton(QStringLiteral("Upload Settings…"), content);
    settings->setObjectName(QStringLiteral("uploadSettings"));
    connect(settings, &QAbstractButton::clicked, content, [weakSelf] {
        if (!weakSelf)
            return;
        weakSelf->uploadVisibilityPopover_->hide();
        if (weakSelf->onOpenCloudSettings)
            weakSelf->onOpenCloudSettings();
    });
    layout->addWidget(settings, 0, Qt::AlignLeft);
    uploadVisibilityPopover_->setContentWidget(content);
    uploadVisibilityPopover_->setContentSize({280, 156});
    uploadVisibilityPopover_->showRelativeTo(uploadButton_, uploadButton_->rect(), PopoverWindow::Edge::above);
}
