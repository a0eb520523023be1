/*
 * Lays out the editor's top bar and turns its clicks into callbacks; the editing, saving and
 * uploading happen with whoever sets them. A tool click runs through toolClicked into
 * setActiveTool, which also blocks the buttons that make no sense while cropping. An export choice
 * travels from the popover's view into outputOptions, then onto the output button, and last to the
 * owner. Values such as canUndo, canRedo and resultFileSizeText show only once the matching update
 * method has run. The constructor measures the bar in its full and its compact layout, and
 * resizeEvent later picks between the two by width.
 */
#include "editor/ScreenshotEditorToolbarView.h"

#include "annotation/AnnotationToolCatalog.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "cloud/CloudSharePopovers.h"
#include "core/Hotkeys.h"
#include "editor/ScreenshotEditorOutputOptionsView.h"
#include "editor/ScreenshotEditorWatermarkOptionsView.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/KeyCodeMap.h"
#include "ui/PopoverWindow.h"
#include "ui/ProgressSpinner.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

constexpr int kButtonSize = 32;
constexpr int kIconSize = 18;
// With this inset above and below a 32 high button, a group is 32 + 4 + 4 = 40 high.
constexpr int kGroupInset = 4;
constexpr double kGroupCornerRadius = 12;

QImage namedIcon(const QString& name) {
    return CaptureToolbarView::namedIcon(name);
}

// A capsule behind a group of buttons: as tall as its buttons and their inset, never the bar's height.
class ToolbarGroup : public QWidget {
public:
    // Fixed in both directions makes the size hint of the inner layout binding; a looser policy
    // would let the row stretch the capsule.
    explicit ToolbarGroup(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Moves the outline onto pixel centres, so the 1 wide pen is not cut off at the widget's
        // edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        path.addRoundedRect(r, kGroupCornerRadius, kGroupCornerRadius);
        const QColor label = Appearance::color(SystemColor::label, this);
        p.fillPath(path, Appearance::withAlpha(label, 0.045));
        p.setPen(QPen(Appearance::withAlpha(Appearance::color(SystemColor::separator, this), 0.5), 1));
        p.drawPath(path);
    }
};

// The shared icon button draws no disabled look of its own: a disabled one fades.
void setButtonEnabled(QWidget* button, bool enabled) {
    button->setEnabled(enabled);
    // The button owns its effect, so it is made once and found again on later calls. On the first
    // call there is none and the cast gives null.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : 0.35);
}

} // namespace

// MARK: output button

ScreenshotEditorOutputButton::ScreenshotEditorOutputButton(QWidget* parent) : QAbstractButton(parent) {
    // Only the starting width: the toolbar narrows the button in setCompact and widens it again in
    // resizeEvent. The height stays 36.
    setFixedSize(regularWidth, 36);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Change format and compression"));
    setAccessibleName(QStringLiteral("Export settings"));
}

// The parts are kept separately because each is painted in its own font and colour. The joined
// text() is not what paintEvent draws, so a change to the visible line belongs in shownRuns.
void ScreenshotEditorOutputButton::setTexts(const QString& format, const QString& compression,
                                            const QString& fileSize) {
    format_ = format;
    compression_ = compression;
    fileSize_ = fileSize;
    setText(format + QStringLiteral(" · ") + compression + QStringLiteral(" · ") + fileSize);
    setAccessibleDescription(format + QStringLiteral(", ") + compression + QStringLiteral(", result file size ") +
                             fileSize);
    update();
}

QString ScreenshotEditorOutputButton::sizeText() const {
    QString size = fileSize_;
    size.replace(QLatin1Char(' '), QChar(0x00A0)); // number and unit never part
    return size;
}

// Uses the same separators as shownRuns but cuts nothing, so it gives the full line whatever the
// button's width is. A change to the separators has to be made in both places.
QString ScreenshotEditorOutputButton::summary() const {
    return format_ + QStringLiteral("  ") + compression_ + QStringLiteral("  ·  ") + sizeText();
}

void ScreenshotEditorOutputButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ScreenshotEditorOutputButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Works out which parts of the summary fit between the icon and the chevron, and where each
// starts. Parts are dropped from the end only, and paintEvent relies on that to match colours by
// index.
QList<ScreenshotEditorOutputButton::Run> ScreenshotEditorOutputButton::shownRuns() const {
    const std::pair<QFont, QString> runs[] = {
        {Appearance::systemFont(11, QFont::DemiBold), format_},
        {Appearance::systemFont(11), QStringLiteral("  ") + compression_ + QStringLiteral("  ·  ")},
        {Appearance::monospacedSystemFont(10.5, QFont::Medium), sizeText()},
    };
    // One line cut at its tail: the run that reaches the chevron ends in an ellipsis, later runs go.
    QList<Run> shown;
    // The text starts at 30: a left margin of 10, the 13 wide icon and a gap of 7.
    int x = 10 + 13 + 7;
    const int right = summaryRight();
    for (const auto& [font, text] : runs) {
        if (x >= right)
            break;
        // Measured in each run's own font, since the three differ. For example, with the right end
        // at 100, a first run of 40 takes x from 30 to 70; a second run of 50 does not fit the 30
        // left, so it is shortened to that and the size is not shown.
        const QFontMetrics metrics(font);
        const int w = metrics.horizontalAdvance(text);
        if (w <= right - x) {
            shown.append({font, text, x});
            x += w;
        } else {
            // x is not moved on here, so going on with the loop would draw the next run over this
            // one.
            shown.append({font, metrics.elidedText(text, Qt::ElideRight, right - x), x});
            break;
        }
    }
    return shown;
}

void ScreenshotEditorOutputButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor label = Appearance::color(SystemColor::label, this);
    const QColor accent = Appearance::color(SystemColor::controlAccent, this);
    const QColor secondary = Appearance::color(SystemColor::secondaryLabel, this);
    QColor fill, border;
    // The first match wins: pressed, then open popover, then hover. A button whose popover is open
    // therefore keeps its accent look when the pointer passes over it.
    if (isDown()) {
        fill = Appearance::withAlpha(label, 0.11);
        border = Appearance::withAlpha(label, 0.18);
    } else if (isPopoverPresented) {
        fill = Appearance::withAlpha(accent, 0.10);
        border = Appearance::withAlpha(accent, 0.32);
    } else if (hovered_) {
        fill = Appearance::withAlpha(label, 0.07);
        border = Appearance::withAlpha(label, 0.13);
    } else {
        fill = Appearance::withAlpha(label, 0.035);
        border = Appearance::withAlpha(Appearance::color(SystemColor::separator, this), 0.38);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, fill);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
    const QColor iconTint = isPopoverPresented ? accent : Appearance::color(SystemColor::tertiaryLabel, this);
    p.drawImage(QRectF(10, (height() - 13) / 2.0, 13, 13),
                IconSet::image(QStringLiteral("sliders-horizontal"), 13, iconTint, SymbolWeight::medium, 2.0));
    // One colour for each run in shownRuns, in the same order: format, compression, size. Adding a
    // run there needs a colour here, or the loop reads past the end.
    const QColor colors[] = {isPopoverPresented ? accent : label, secondary, secondary};
    const QList<Run> runs = shownRuns();
    for (qsizetype i = 0; i < runs.size(); ++i) {
        p.setFont(runs[i].font);
        p.setPen(colors[i]);
        // The box ends at summaryRight(), the same limit shownRuns measured against, so a run that
        // was fitted there is not cut a second time.
        p.drawText(QRect(runs[i].x, 0, summaryRight() - runs[i].x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   runs[i].text);
    }
    // The chevron points up while the popover is open.
    const double cx = width() - 9 - 4.5, cy = height() / 2.0, d = isPopoverPresented ? -1 : 1;
    p.setPen(QPen(iconTint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // y grows downward, so with d at 1 the middle point lies 1.75 below the centre and the ends
    // 1.75 above it, pointing down. With d at -1 the offsets swap and the chevron points up.
    p.drawPolyline(
        QPolygonF({QPointF(cx - 3.5, cy - 1.75 * d), QPointF(cx, cy + 1.75 * d), QPointF(cx + 3.5, cy - 1.75 * d)}));
}

// MARK: toolbar

QString ScreenshotEditorToolbarView::toolTip(const QString& label, const QString& shortcutName) {
    return CaptureToolbarView::toolTip(label, shortcutName);
}

// The stored level of a lossless format is not shown, because "None" beside PNG would read as if
// there were a choice to make.
QString ScreenshotEditorToolbarView::compressionTitle(const ScreenshotOutputOptions& options) {
    if (!ScreenshotEditorOutputOptionsView::isLossy(options.format))
        return QStringLiteral("Lossless");
    return ::compressionTitle(options.compression);
}

// Builds the row from left to right, then the popovers, then sets the first state and measures the
// widths. The order matters towards the end: setActiveTool needs every button it touches, and the
// measured widths are right only once all groups are in the row.
ScreenshotEditorToolbarView::ScreenshotEditorToolbarView(QWidget* parent)
    : QWidget(parent), uploadRequirement_(std::make_unique<CloudShareRequirementPopover>(this)),
      uploadVisibility_(std::make_unique<CloudUploadVisibilityPopover>(this)) {
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(8);

    auto* crop = makeButton(namedIcon(QStringLiteral("crop")), QStringLiteral("Crop"));
    // Crop sits in the first group, apart from the catalog's tools, but gets the same kind of
    // object name and an entry in toolButtons_, so toolClicked and setActiveTool treat it like the
    // others.
    crop->setObjectName(rawValue(ScreenshotEditorTool::crop));
    connect(crop, &QAbstractButton::clicked, this, [this] { toolClicked(rawValue(ScreenshotEditorTool::crop)); });
    toolButtons_.insert(ScreenshotEditorTool::crop, crop);
    rotateButton_ = makeButton(namedIcon(QStringLiteral("rotate-cw")), QStringLiteral("Rotate Clockwise"));
    flipButton_ = makeButton(namedIcon(QStringLiteral("flip-horizontal-2")), QStringLiteral("Flip Horizontally"));
    backgroundButton_ = makeButton(namedIcon(QStringLiteral("paint-bucket")), QStringLiteral("Background"));
    watermarkButton_ = makeButton(namedIcon(QStringLiteral("stamp")), QStringLiteral("Watermark"));
    // The callback is tested at the time of the click, so it can be set after construction or left
    // empty. The other buttons follow the same pattern.
    connect(rotateButton_, &QAbstractButton::clicked, this, [this] {
        if (onRotate)
            onRotate();
    });
    connect(flipButton_, &QAbstractButton::clicked, this, [this] {
        if (onFlip)
            onFlip();
    });
    connect(backgroundButton_, &QAbstractButton::clicked, this, [this] {
        if (onBackground)
            onBackground();
    });
    // Unlike its neighbours this button opens a popover of the bar itself; the owner hears only of
    // the changes made in it.
    connect(watermarkButton_, &QAbstractButton::clicked, this, [this] { toggleWatermarkPopover(); });
    row->addWidget(makeGroup({crop, rotateButton_, flipButton_, backgroundButton_, watermarkButton_}));

    QList<QWidget*> tools;
    // The catalog decides which annotation tools appear and in what order, so a tool added there
    // gets its button without a change here.
    for (AnnotationTool tool : AnnotationToolCatalog::catalogTools()) {
        const ScreenshotEditorTool editor = editorTool(tool);
        const QString shortcutName = AnnotationToolCatalog::shortcutName(tool);
        const QString name = AnnotationToolCatalog::displayName(tool);
        auto* button =
            makeButton(CaptureToolbarView::toolIcon(tool), shortcutName.isEmpty() ? name : toolTip(name, shortcutName));
        // Captured by value in the click handler below, because the loop's variables are gone by
        // the time of a click.
        const QString identifier = rawValue(editor);
        button->setObjectName(identifier);
        connect(button, &QAbstractButton::clicked, this, [this, identifier] { toolClicked(identifier); });
        toolButtons_.insert(editor, button);
        tools.append(button);
    }
    row->addWidget(makeGroup(tools));

    // Undo and redo use the capture toolbar's greys; on a dark bar those would vanish, so there they
    // take the label colours instead.
    CaptureToolbarButton::Colors fixed;
    if (Appearance::isDark(this)) {
        const QColor label = Appearance::color(SystemColor::label, this);
        fixed.tint = Appearance::color(SystemColor::secondaryLabel, this);
        fixed.activeTint = label;
        fixed.hoverBackground = Appearance::withAlpha(label, 0.08);
        fixed.activeBackground = Appearance::withAlpha(label, 0.14);
    } else {
        fixed.tint = QColor::fromRgbF(0.22f, 0.22f, 0.22f);
        fixed.activeTint = QColor::fromRgbF(0.05f, 0.05f, 0.05f);
        fixed.hoverBackground = QColor::fromRgbF(0, 0, 0, 0.06f);
        fixed.activeBackground = QColor::fromRgbF(0, 0, 0, 0.12f);
    }
    undoButton_ = new CaptureToolbarButton(namedIcon(QStringLiteral("undo-2")),
                                           toolTip(QStringLiteral("Undo"), QStringLiteral("captureOverlay.undo")),
                                           kButtonSize, kIconSize, fixed, true, this);
    redoButton_ = new CaptureToolbarButton(namedIcon(QStringLiteral("redo-2")),
                                           toolTip(QStringLiteral("Redo"), QStringLiteral("captureOverlay.redo")),
                                           kButtonSize, kIconSize, fixed, true, this);
    connect(undoButton_, &QAbstractButton::clicked, this, [this] {
        if (onUndo)
            onUndo();
    });
    connect(redoButton_, &QAbstractButton::clicked, this, [this] {
        if (onRedo)
            onRedo();
    });
    row->addWidget(makeGroup({undoButton_, redoButton_}));
    row->addStretch(1);

    // Without the icon in the set the button gets an empty image but still exists, so the rest of
    // the code can use it without a check.
    aiRailButton_ =
        makeButton(IconSet::contains(QStringLiteral("sparkles")) ? namedIcon(QStringLiteral("sparkles")) : QImage(),
                   QStringLiteral("AI Actions"));
    connect(aiRailButton_, &QAbstractButton::clicked, this, [this] {
        if (onAIRailToggled)
            onAIRailToggled();
    });
    row->addWidget(makeGroup({aiRailButton_}));
    outputButton_ = new ScreenshotEditorOutputButton(this);
    connect(outputButton_, &QAbstractButton::clicked, this, [this] { toggleOutputPopover(); });
    row->addWidget(outputButton_);
    saveButton_ = makeButton(namedIcon(QStringLiteral("download")), QStringLiteral("Save Image (Ctrl+S)"));
    uploadButton_ =
        makeButton(namedIcon(QStringLiteral("cloud-upload")),
                   toolTip(QStringLiteral("Upload and Copy Link"), QStringLiteral("captureOverlay.upload")) +
                       QStringLiteral(" - Right-click for options"));
    copyButton_ = makeButton(namedIcon(QStringLiteral("copy")), QStringLiteral("Copy to Clipboard (Ctrl+C)"));
    connect(saveButton_, &QAbstractButton::clicked, this, [this] {
        if (onSave)
            onSave();
    });
    // A plain click passes no visibility and leaves that choice to the receiver. The popover on a
    // right-click passes the one the user picked.
    connect(uploadButton_, &QAbstractButton::clicked, this, [this] {
        if (onUpload)
            onUpload(std::nullopt);
    });
    connect(copyButton_, &QAbstractButton::clicked, this, [this] {
        if (onCopy)
            onCopy();
    });
    // The handlers below are plain std::function fields, which Qt does not disconnect when the
    // toolbar goes away, as it does for a connect with this as context. The QPointer turns null
    // then, and each handler checks it before use.
    QPointer<ScreenshotEditorToolbarView> weakSelf(this);
    uploadButton_->onSecondaryClick = [weakSelf] {
        if (!weakSelf)
            return;
        // The inner callbacks check the pointer again, because they run later, when the user has
        // answered, and the toolbar may be gone by then.
        weakSelf->uploadVisibility_->show(
            weakSelf->uploadButton_,
            [weakSelf](CloudShareVisibility visibility) {
                if (weakSelf && weakSelf->onUpload)
                    weakSelf->onUpload(visibility);
            },
            [weakSelf] {
                if (weakSelf && weakSelf->onOpenCloudSettings)
                    weakSelf->onOpenCloudSettings();
            });
    };
    row->addWidget(makeGroup({saveButton_, uploadButton_, copyButton_}));

    outputOptionsView_ = new ScreenshotEditorOutputOptionsView;
    outputPopover_ = new PopoverWindow(this);
    outputPopover_->setContentWidget(outputOptionsView_);
    outputPopover_->setContentSize(QSize(304, 228));
    // Covers a closing that does not come from toggleOutputPopover; without it the button would
    // stay lit with its chevron up.
    connect(outputPopover_, &PopoverWindow::closed, this, [this] {
        outputButton_->isPopoverPresented = false;
        outputButton_->update();
    });
    // Stores the options and refreshes the button before telling the owner, so a callback that
    // reads the toolbar finds the new state.
    outputOptionsView_->onChange = [weakSelf](const ScreenshotOutputOptions& options) {
        if (!weakSelf)
            return;
        weakSelf->outputOptions = options;
        weakSelf->updateOutputButton();
        if (weakSelf->onOutputOptionsChanged)
            weakSelf->onOutputOptionsChanged(options);
    };
    watermarkOptionsView_ = new ScreenshotEditorWatermarkOptionsView;
    watermarkPopover_ = new PopoverWindow(this);
    watermarkPopover_->setContentWidget(watermarkOptionsView_);
    watermarkPopover_->setContentSize(QSize(248, 250));
    // The watermark is passed straight on and not stored here, unlike the output options.
    watermarkOptionsView_->onChange = [weakSelf](const ScreenshotEditorWatermark& watermark) {
        if (weakSelf && weakSelf->onWatermarkChanged)
            weakSelf->onWatermarkChanged(watermark);
    };
    // The start and end of a continuous change are reported apart from its values, so the owner
    // can treat everything in between as one adjustment.
    watermarkOptionsView_->onContinuousChangeBegan = [weakSelf] {
        if (weakSelf && weakSelf->onWatermarkInteractionBegan)
            weakSelf->onWatermarkInteractionBegan();
    };
    watermarkOptionsView_->onContinuousChangeEnded = [weakSelf] {
        if (weakSelf && weakSelf->onWatermarkInteractionEnded)
            weakSelf->onWatermarkInteractionEnded();
    };

    setActiveTool(ScreenshotEditorTool::select);
    // setOptions does not fire onChange, so the output button needs its own update on the next
    // line.
    outputOptionsView_->setOptions(outputOptions);
    updateOutputButton();

    // The bar never asks for more than its compact width, so the window fits a small or scaled screen.
    row->activate();
    // activate() makes the layout take in all pending changes at once; minimumSize() then gives
    // the width of the full bar. The same is done again after the switch to compact.
    regularWidth_ = row->minimumSize().width();
    setCompact(true);
    row->activate();
    compactWidth_ = row->minimumSize().width();
    // The narrowest width at which the bar still lays out whole. resizeEvent also uses
    // compactWidth_ as the base for sharing out spare room.
    setMinimumWidth(compactWidth_);
    // Back to the full layout after measuring; a resizeEvent with less room than regularWidth_
    // switches to compact.
    setCompact(false);
}

void ScreenshotEditorToolbarView::setSaving(bool saving) {
    // A repeated call with the same value changes nothing, so a running spinner is not restarted.
    if (saving == saving_)
        return;
    saving_ = saving;
    // The save button turns into a spinner until the file is written; a second click cannot start a
    // second save meanwhile.
    saveButton_->setEnabled(!saving);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(saveButton_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(saveButton_);
        saveButton_->setGraphicsEffect(effect);
    }
    // Faded to nothing rather than hidden: a hidden button would leave the layout, its neighbours
    // would close up and the spinner would have no place to sit.
    effect->setOpacity(saving ? 0.0 : 1.0);
    // Made on the first change and then reused. It is a child of the bar and not of the button,
    // because the button's opacity effect covers its children and would make the spinner invisible
    // too.
    if (!saveSpinner_)
        saveSpinner_ = new ProgressSpinner(kIconSize, this);
    if (saving) {
        // The button lives inside a group, so its centre has to be converted to the bar's
        // coordinates. The 18 wide spinner then starts 9 to the left of it and 9 above.
        const QPoint centre = saveButton_->mapTo(this, saveButton_->rect().center());
        saveSpinner_->setGeometry(centre.x() - kIconSize / 2, centre.y() - kIconSize / 2, kIconSize, kIconSize);
        saveSpinner_->show();
        // The spinner shares its parent with the groups, so it has to be lifted above the one that
        // holds the save button.
        saveSpinner_->raise();
        saveSpinner_->startAnimation();
    } else {
        saveSpinner_->stopAnimation();
        saveSpinner_->hide();
    }
}

// Changes only gaps, margins and the width of the output button; no button is hidden. The cast
// relies on the constructor having installed a QHBoxLayout. In compact form the output button gets
// its smallest width, and resizeEvent gives it more where there is room.
void ScreenshotEditorToolbarView::setCompact(bool compact) {
    compact_ = compact;
    auto* row = static_cast<QHBoxLayout*>(layout());
    const int margin = compact ? 8 : 18;
    row->setContentsMargins(margin, 0, margin, 0);
    row->setSpacing(compact ? 4 : 8);
    for (QWidget* group : std::as_const(groups_))
        group->layout()->setSpacing(compact ? 0 : 2);
    outputButton_->setFixedWidth(compact ? ScreenshotEditorOutputButton::compactWidth
                                         : ScreenshotEditorOutputButton::regularWidth);
}

void ScreenshotEditorToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Narrower than the full bar: the gaps close up and the output summary is shortened, so every
    // button stays on the bar.
    const bool compact = width() < regularWidth_;
    // Has to come before the widening below, because setCompact puts the output button back to its
    // compact width. A bar 30 wider than compactWidth_ then gives the button compactWidth + 30, up
    // to regularWidth at most.
    if (compact != compact_)
        setCompact(compact);
    // The room the bar has beyond its compact width goes to the output summary.
    if (compact)
        outputButton_->setFixedWidth(
            std::min(ScreenshotEditorOutputButton::regularWidth,
                     ScreenshotEditorOutputButton::compactWidth + std::max(0, width() - compactWidth_)));
}

// Defined here, where both popover classes are complete types, as unique_ptr needs in order to
// delete them.
ScreenshotEditorToolbarView::~ScreenshotEditorToolbarView() = default;

// The tooltip also serves as the accessible name, since a button with only an icon has no text for
// a screen reader.
CaptureToolbarButton* ScreenshotEditorToolbarView::makeButton(const QImage& icon, const QString& tip) {
    CaptureToolbarButton::Colors colors;
    colors.tint = Appearance::color(SystemColor::secondaryLabel, this);
    colors.activeTint = Appearance::color(SystemColor::controlAccent, this);
    colors.hoverBackground = Appearance::withAlpha(Appearance::color(SystemColor::label, this), 0.08);
    colors.activeBackground = Appearance::withAlpha(Appearance::color(SystemColor::controlAccent, this), 0.18);
    auto* button = new CaptureToolbarButton(icon, tip, kButtonSize, kIconSize, colors, true, this);
    button->setAccessibleName(tip);
    return button;
}

// The buttons come in as children of the bar; adding them to the group's layout makes them
// children of the group. The group is noted in groups_ so that setCompact can reach its spacing,
// and a group made in another way would keep its wide gaps.
QWidget* ScreenshotEditorToolbarView::makeGroup(const QList<QWidget*>& buttons) {
    auto* group = new ToolbarGroup(this);
    groups_.append(group);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(kGroupInset, kGroupInset, kGroupInset, kGroupInset);
    row->setSpacing(2);
    for (QWidget* button : buttons)
        row->addWidget(button);
    return group;
}

void ScreenshotEditorToolbarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Appearance::color(SystemColor::windowBackground, this));
    p.setPen(Appearance::withAlpha(Appearance::color(SystemColor::separator, this), 0.6));
    // Drawn in the last pixel row, as a line between the bar and whatever lies under it.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

// A name that matches no tool is ignored. The bar is updated before the owner is told, so an owner
// that answers by calling setActiveTool with another tool has the last word.
void ScreenshotEditorToolbarView::toolClicked(const QString& identifier) {
    const std::optional<ScreenshotEditorTool> tool = editorFromRawValue<ScreenshotEditorTool>(identifier);
    if (!tool)
        return;
    setActiveTool(*tool);
    if (onToolSelected)
        onToolSelected(*tool);
}

// Does not call onToolSelected, so the owner can use it to bring the bar in line with its own
// state without causing a loop.
void ScreenshotEditorToolbarView::setActiveTool(ScreenshotEditorTool tool) {
    activeTool_ = tool;
    for (auto it = toolButtons_.begin(); it != toolButtons_.end(); ++it) {
        it.value()->setToolActive(it.key() == tool);
        it.value()->updateAppearance();
    }
    const bool notCrop = tool != ScreenshotEditorTool::crop;
    // Rotate, flip, background and watermark are blocked during a crop. The tool buttons stay
    // usable, crop included, so the user can always switch away.
    for (CaptureToolbarButton* b : {rotateButton_, flipButton_, backgroundButton_, watermarkButton_})
        setButtonEnabled(b, notCrop);
    updateUndoRedoButtons();
}

// To be called after canUndo or canRedo changes. Both count only outside a crop: with canUndo true
// and the crop tool active, undo is still disabled.
void ScreenshotEditorToolbarView::updateUndoRedoButtons() {
    const bool notCrop = activeTool_ != ScreenshotEditorTool::crop;
    setButtonEnabled(undoButton_, canUndo && notCrop);
    setButtonEnabled(redoButton_, canRedo && notCrop);
    undoButton_->updateAppearance();
    redoButton_->updateAppearance();
}

// To be called after outputOptions or resultFileSizeText changes. PNG, for example, shows its
// format title, "Lossless" and the size text.
void ScreenshotEditorToolbarView::updateOutputButton() {
    outputButton_->setTexts(ScreenshotEditorOutputOptionsView::formatTitle(outputOptions.format),
                            compressionTitle(outputOptions), resultFileSizeText);
}

void ScreenshotEditorToolbarView::showUploadRequirement(const QString& title, const QString& message,
                                                        const QString& actionTitle, std::function<void()> action) {
    if (!uploadButton_)
        return;
    // A requirement that is still open is closed first, so the new title, message and action start
    // in a fresh showing.
    if (uploadRequirement_->popover()->isShown())
        uploadRequirement_->popover()->hide();
    uploadRequirement_->show(title, message, actionTitle, uploadButton_, std::move(action));
}

// Opens the popover, or closes it when it is already open. isPopoverPresented is a copy kept for
// painting; the decision here asks the popover itself, so the two cannot drift into a button that
// needs two clicks.
void ScreenshotEditorToolbarView::toggleOutputPopover() {
    if (outputPopover_->isShown()) {
        outputPopover_->hide();
        outputButton_->isPopoverPresented = false;
        outputButton_->update();
        return;
    }
    outputButton_->isPopoverPresented = true;
    outputButton_->update();
    outputPopover_->showRelativeTo(outputButton_, outputButton_->rect(), PopoverWindow::Edge::below);
}

// The watermark button has no open look, so there is no flag to keep in step as for the output
// button.
void ScreenshotEditorToolbarView::toggleWatermarkPopover() {
    if (watermarkPopover_->isShown()) {
        watermarkPopover_->hide();
        return;
    }
    watermarkPopover_->showRelativeTo(watermarkButton_, watermarkButton_->rect(), PopoverWindow::Edge::below);
}
