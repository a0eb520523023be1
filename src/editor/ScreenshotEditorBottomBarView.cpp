#include "editor/ScreenshotEditorBottomBarView.h"

#include "capture/chrome/CaptureToolbarButton.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace {

CaptureToolbarButton* makeBarButton(const QString& icon, const QString& title, int size, QWidget* parent) {
    CaptureToolbarButton::Colors colors;
    colors.tint = Appearance::color(SystemColor::secondaryLabel, parent);
    colors.activeTint = Appearance::color(SystemColor::label, parent);
    colors.hoverBackground = Appearance::withAlpha(Appearance::color(SystemColor::label, parent), 0.07);
    colors.activeBackground = Appearance::withAlpha(Appearance::color(SystemColor::label, parent), 0.12);
    auto* button = new CaptureToolbarButton(IconSet::image(icon, 18, Qt::black, SymbolWeight::regular, 2.0), title,
                                            size, 18, colors, true, parent);
    button->setAccessibleName(title);
    return button;
}

} // namespace

ScreenshotEditorBottomBarView::ScreenshotEditorBottomBarView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(3);
    auto* zoomOut = makeBarButton(QStringLiteral("zoom-out"), QStringLiteral("Zoom Out"), 26, this);
    zoomLabel_ = new QLabel(QStringLiteral("100%"), this);
    zoomLabel_->setFont(Appearance::monospacedSystemFont(11, QFont::Medium));
    zoomLabel_->setAlignment(Qt::AlignCenter);
    zoomLabel_->setFixedWidth(42);
    auto* zoomIn = makeBarButton(QStringLiteral("zoom-in"), QStringLiteral("Zoom In"), 26, this);
    auto* fit = makeBarButton(QStringLiteral("maximize"), QStringLiteral("Fit Canvas"), 26, this);
    dimensionsLabel_ = new QLabel(this);
    dimensionsLabel_->setFont(Appearance::monospacedSystemFont(10.5));
    QPalette palette = dimensionsLabel_->palette();
    palette.setColor(QPalette::WindowText, Appearance::color(SystemColor::tertiaryLabel, this));
    dimensionsLabel_->setPalette(palette);
    for (QWidget* w : std::initializer_list<QWidget*>{zoomOut, zoomLabel_, zoomIn, fit})
        row->addWidget(w);
    row->addSpacing(6);
    row->addWidget(dimensionsLabel_);
    row->addStretch(1);
    deleteButton_ =
        makeBarButton(IconSet::contains(QStringLiteral("trash")) ? QStringLiteral("trash") : QStringLiteral("x"),
                      QStringLiteral("Delete Screenshot"), 28, this);
    row->addWidget(deleteButton_);
    connect(zoomOut, &QAbstractButton::clicked, this, [this] {
        if (onZoomOut)
            onZoomOut();
    });
    connect(zoomIn, &QAbstractButton::clicked, this, [this] {
        if (onZoomIn)
            onZoomIn();
    });
    connect(fit, &QAbstractButton::clicked, this, [this] {
        if (onFit)
            onFit();
    });
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] {
        if (onDelete)
            onDelete();
    });
}

void ScreenshotEditorBottomBarView::updateZoom(double magnification) {
    zoomLabel_->setText(QString::number(std::lround(magnification * 100)) + QLatin1Char('%'));
}

void ScreenshotEditorBottomBarView::updateDimensions(double width, double height, double scale) {
    dimensionsLabel_->setText(QString::number(std::llround(width * scale)) + QStringLiteral(" × ") +
                              QString::number(std::llround(height * scale)));
}

void ScreenshotEditorBottomBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Appearance::color(SystemColor::windowBackground, this));
    painter.setPen(Appearance::withAlpha(Appearance::color(SystemColor::separator, this), 0.6));
    painter.drawLine(0, 0, width(), 0);
}
