/*
 * Builds the capture toolbar and turns its clicks into the owner's callbacks. Tool buttons come
 * from the tool catalogue and share one handler that keeps activeTool_ and the highlights in step;
 * the remaining buttons each forward to a callback that may be unset. Both kinds are made by
 * addButton(), which also records them so that fitWidth() can shrink the whole bar. The upload
 * button additionally anchors two popovers, one for a requirement message and one for visibility
 * options.
 */
#include "capture/chrome/CaptureToolbarView.h"

#include "annotation/AnnotationToolCatalog.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "cloud/CloudSharePopovers.h"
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
constexpr int kCompactButtonSize = 24;
constexpr int kIconSize = 18;

} // namespace

// The glass surface has to exist before buildContent(), which puts the button row inside it. The
// width of 440 is provisional; buildContent() adjusts it to the real content.
CaptureToolbarView::CaptureToolbarView(QWidget* parent)
    : QWidget(parent), uploadRequirement_(std::make_unique<CloudShareRequirementPopover>(this)),
      uploadVisibility_(std::make_unique<CloudUploadVisibilityPopover>(this)),
      glassSurface_(new CaptureGlassSurfaceView(20, this)) {
    resize(440, barHeight);
    buildContent();
}

// Defined here, where the popover types held by the unique_ptr members are complete.
CaptureToolbarView::~CaptureToolbarView() = default;

// Icons are rendered at twice the point size so they stay crisp on scaled screens.
QImage CaptureToolbarView::namedIcon(const QString& name) {
    return IconSet::image(name, kIconSize, Qt::black, SymbolWeight::regular, 2.0);
}

// Tries the drawn pixelate icon first, then the preferred symbol if the icon set has it, and
// finally the plain icon name.
QImage CaptureToolbarView::toolIcon(AnnotationTool tool) {
    const AnnotationToolIcon icon = AnnotationToolCatalog::icon(tool);
    if (icon.drawnPixelate)
        return AnnotationToolCatalog::pixelateToolIconImage(2.0);
    if (!icon.preferredSymbol.isEmpty() && IconSet::contains(icon.preferredSymbol))
        return namedIcon(icon.preferredSymbol);
    return namedIcon(icon.name);
}

// Appends the current shortcut in brackets; an action without one reads, for example, "Undo
// (None)". The text is built once with the button and does not follow later shortcut changes.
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
        // No action is passed because the handler needs to know which button was clicked. The
        // tool's raw value is stored as the object name, and toolClicked() turns it back into the
        // tool.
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
    // If the icon set lacks this symbol the button is still added, with a null image that the icon
    // view leaves blank.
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
    // The guarded pointer turns the callback into a no-op once the bar is gone.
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
    // Measured after every button is in place and while the bar still has its full size.
    // fitWidth() compares against this fixed value, so going compact does not alter the test that
    // led to it.
    fullWidth_ = sizeHint().width();
}

// Switches between the full and the compact layout for the available width. With a full width of
// 700 the bar turns compact at 715, since 700 + 16 > 715, and stays full at 716. A width of zero
// or less selects the full layout, and nothing is touched when the mode stays the same.
void CaptureToolbarView::fitWidth(int width) {
    // A 1366 × 768 screen at twice the scale is 683 points wide, less than the full bar.
    constexpr int kScreenMargin = 16;
    const bool compact = width > 0 && fullWidth_ + kScreenMargin > width;
    if (compact == compact_)
        return;
    compact_ = compact;
    const int size = compact ? kCompactButtonSize : kButtonSize;
    for (CaptureToolbarButton* button : allButtons_)
        button->setFixedSize(size, size);
    row_->setSpacing(compact ? 1 : 3);
    row_->setContentsMargins(compact ? 4 : 8, 4, compact ? 4 : 8, 4);
    adjustSize();
}

// Creates a button, connects it if an action is given, and appends it to the row in call order. A
// valid tint also colours the hover background at 0.12; an invalid one leaves the button's default
// colours.
CaptureToolbarButton* CaptureToolbarView::addButton(const QImage& icon, const QString& title,
                                                    const QString& shortcutName, void (CaptureToolbarView::*action)(),
                                                    const QColor& tint) {
    QString tip = shortcutName.isEmpty() ? title : toolTip(title, shortcutName);
    // The upload button is recognised by its shortcut name, so renaming that shortcut would lose
    // the hint.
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
    // Adding the button to the row moves it from the bar to the glass surface's content view,
    // which then owns it.
    row_->addWidget(button, 0, Qt::AlignVCenter);
    allButtons_.append(button);
    return button;
}

QWidget* CaptureToolbarView::makeSeparator() {
    auto* separator = new QWidget(this);
    separator->setFixedSize(1, 18);
    separator->setAttribute(Qt::WA_StyledBackground);
    // An alpha of 31 out of 255 is about 12 % black.
    separator->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 31); border-radius: 0px;"));
    return separator;
}

// Sets the tool from outside and does not call onToolSelected, so an owner can synchronise the bar
// without getting its own change back.
void CaptureToolbarView::setActiveTool(AnnotationTool tool) {
    activeTool_ = tool;
    updateToolSelection();
}

// setToolActive() only stores the flag, so updateAppearance() must follow it. A tool that has no
// button leaves the whole row without a highlight.
void CaptureToolbarView::updateToolSelection() {
    for (auto it = toolButtons_.cbegin(); it != toolButtons_.cend(); ++it) {
        it.value()->setToolActive(it.key() == activeTool_);
        it.value()->updateAppearance();
    }
}

void CaptureToolbarView::toolClicked(CaptureToolbarButton* sender) {
    if (!sender)
        return;
    // An object name that maps to no tool is ignored and the selection stays as it was.
    const auto tool = annotationToolFromRawValue(sender->objectName());
    if (!tool)
        return;
    // Clicking the active tool puts the pointer back to selecting.
    activeTool_ = *tool == activeTool_ ? AnnotationTool::select : *tool;
    // The highlight is updated before the callback, so the owner sees a bar that already matches
    // the tool it is given. The tool passed on may be select, not the one clicked.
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
    // A plain click passes no visibility, unlike the options popover, which passes the one chosen
    // there.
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

// Shows the message anchored to the upload button and hands the action over to the popover.
// Without that button there is no anchor and the request is dropped.
void CaptureToolbarView::showUploadRequirement(const QString& title, const QString& message, const QString& actionTitle,
                                               std::function<void()> action) {
    if (!uploadButton_)
        return;
    uploadRequirement_->show(title, message, actionTitle, uploadButton_, std::move(action));
}

void CaptureToolbarView::showUploadOptions() {
    if (!uploadButton_)
        return;
    // Both callbacks can run long after this call returns, so they check that the bar still exists
    // and that the owner has set a handler.
    QPointer<CaptureToolbarView> weakSelf(this);
    uploadVisibility_->show(
        uploadButton_,
        [weakSelf](CloudShareVisibility visibility) {
            if (weakSelf && weakSelf->onUpload)
                weakSelf->onUpload(visibility);
        },
        [weakSelf] {
            if (weakSelf && weakSelf->onOpenCloudSettings)
                weakSelf->onOpenCloudSettings();
        });
}

PopoverWindow* CaptureToolbarView::uploadRequirementPopover() const {
    return uploadRequirement_->popover();
}

PopoverWindow* CaptureToolbarView::uploadVisibilityPopover() const {
    return uploadVisibility_->popover();
}
