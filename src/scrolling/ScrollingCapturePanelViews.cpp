/*
 * Draws the live preview, the control rail and the dashed border of a scrolling capture. Each view
 * stores what its setters receive and works out its texts as records, through `texts()` or
 * `captionText()`; painting draws those same records, so what a caller reads back matches the
 * screen. The preview and the rail are plain widgets that fill their whole surface themselves. The
 * border is a QObject without a surface: it owns small top-level windows, and each of them calls
 * back into `paint` for its own part of the ring and caption.
 */
#include "scrolling/ScrollingCapturePanelViews.h"

#include "capture/chrome/CaptureToolbarButton.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
QColor panelBackground() {
    return QColor::fromRgbF(0.98f, 0.98f, 0.99f);
}
QColor hairline() {
    return QColor::fromRgbF(0, 0, 0, 0.1f);
}
QColor systemColor(SystemColor c) {
    return Appearance::color(c, false);
}

// The outline's 1 px pen is centred on its path, so the rectangle moves in by half a pixel to put
// the line on whole pixels inside `bounds`. Antialiasing stays on in the painter afterwards, and
// the callers rely on that for the shapes they draw next.
void paintPanel(QPainter& p, const QRectF& bounds, qreal radius) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(panelBackground());
    p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QFont railTitleFont() {
    return Appearance::systemFont(12, QFont::DemiBold);
}
QFont railDetailFont() {
    return Appearance::systemFont(11, QFont::Medium);
}
QFont captionFont() {
    return Appearance::systemFont(11, QFont::DemiBold);
}
} // namespace

// --- preview ---------------------------------------------------------------------------------------

ScrollingCapturePreviewView::ScrollingCapturePreviewView(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before painting, so paintEvent has to cover every pixel
    // of the widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// This name hides QWidget::update within the class, which is why repaints here are requested as
// `QWidget::update()`. The repaint for the new image and height comes from the closing setStatus
// call. The number is grouped by the default locale: 12345 reads "12,345 px" in US English.
void ScrollingCapturePreviewView::update(const QImage& image, int pixelHeight, const QString& status) {
    image_ = image;
    pixelText_ = QLocale().toString(pixelHeight) + QStringLiteral(" px");
    setStatus(status);
}

// The status stays as it was; only the image and its height are reset.
void ScrollingCapturePreviewView::clearImage() {
    image_ = QImage();
    pixelText_ = QStringLiteral("0 px");
    QWidget::update();
}

void ScrollingCapturePreviewView::setStatus(const QString& status) {
    status_ = status.toUpper();
    QWidget::update();
}

QList<ScrollingCapturePanelText> ScrollingCapturePreviewView::texts() const {
    const int w = width();
    const int h = height();
    // Keeps the full string beside the one shortened to the rectangle's width, so a reader of
    // texts() can tell when something was cut off.
    const auto line = [](const QString& text, const QFont& font, const QColor& color, const QRect& rect, int align) {
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
        return ScrollingCapturePanelText{text, shown, font, color, rect, align | Qt::AlignVCenter};
    };
    // The comparison is with capitals because setStatus has already turned the status into upper
    // case.
    const QColor statusColor =
        status_ == QStringLiteral("PAUSED") ? systemColor(SystemColor::orange) : systemColor(SystemColor::blue);
    const QColor secondary = systemColor(SystemColor::secondaryLabel);
    return {
        line(tr("Preview"), Appearance::systemFont(12, QFont::DemiBold), systemColor(SystemColor::label),
             QRect(14, 16, 90, 18), Qt::AlignLeft),
        line(status_, Appearance::systemFont(9, QFont::Bold), statusColor, QRect(w - 68, 17, 54, 16), Qt::AlignRight),
        line(pixelText_, Appearance::monospacedSystemFont(10, QFont::Medium), secondary, QRect(14, h - 28, w - 76, 16),
             Qt::AlignLeft),
        line(QStringLiteral("PNG"), Appearance::systemFont(10, QFont::Medium), secondary, QRect(w - 60, h - 28, 46, 16),
             Qt::AlignRight)};
}

namespace {
// Draws the already shortened `shown` string, so the layout code must have elided it for the same
// font and rectangle. An empty string draws nothing.
void paintTexts(QPainter& p, const QList<ScrollingCapturePanelText>& texts) {
    for (const ScrollingCapturePanelText& t : texts) {
        p.setFont(t.font);
        p.setPen(t.color);
        p.drawText(t.rect, t.flags, t.shown);
    }
}
} // namespace

void ScrollingCapturePreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    // The rounded panel leaves the four corners uncovered; this fill paints them, as Qt does not
    // clear them for an opaque widget.
    p.fillRect(rect(), panelBackground());
    paintPanel(p, rect(), 18);
    // Leaves 40 px above for the title row and 38 px below for the row with the height and format.
    const QRect container(10, 40, w - 20, h - 78);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.06f), 1));
    p.setBrush(QColor::fromRgbF(0.94f, 0.94f, 0.94f));
    p.drawRoundedRect(QRectF(container).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    if (!image_.isNull()) {
        const QRect inner = container.adjusted(8, 8, -8, -8);
        // The image is fitted whole and centred, and a small one is enlarged. In a 220 by 420 view
        // the container is 200 by 342 and `inner` 184 by 326; a 1000 by 4000 image then becomes
        // 81.5 by 326, with 51.25 px free on either side.
        QSizeF size = QSizeF(image_.size()).scaled(QSizeF(inner.size()), Qt::KeepAspectRatio);
        const QRectF target(inner.x() + (inner.width() - size.width()) / 2,
                            inner.y() + (inner.height() - size.height()) / 2, size.width(), size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image_);
    }
    paintTexts(p, texts());
}

// --- rail ------------------------------------------------------------------------------------------

ScrollingCaptureRailView::ScrollingCaptureRailView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The return after the switch is reached only by a value outside the enum.
QColor ScrollingCaptureRailView::toneColor(ButtonTone tone) {
    switch (tone) {
    case ButtonTone::primary:
        return systemColor(SystemColor::blue);
    case ButtonTone::success:
        return systemColor(SystemColor::green);
    case ButtonTone::warning:
        return systemColor(SystemColor::orange);
    case ButtonTone::danger:
        return systemColor(SystemColor::red);
    }
    return systemColor(SystemColor::blue);
}

// Lays out the whole rail and resizes it, in this order: width, text height, button row, then the
// buttons themselves. It can be called repeatedly; texts() and paintEvent use the rectangle and
// flags stored here, so they agree with the latest call.
void ScrollingCaptureRailView::configure(const QString& title, const QColor& dotColor, const QString& detail,
                                         const QList<Action>& actions, bool allowsMultipleLines, int maximumWidth) {
    title_ = title;
    detail_ = detail;
    dotColor_ = dotColor;
    multiline_ = allowsMultipleLines;
    const int n = int(actions.size());
    // Buttons are 30 px wide with 3 px between them: three take 96 px, and none take 0 rather than
    // -3. The 46 px added next are 30 px left of the words, 8 px between words and buttons and 8
    // px at the right edge.
    const int buttonsWidth = 30 * n + 3 * std::max(n - 1, 0);
    // Beside the buttons the words have the rail's width but for the dot, the buttons and the gaps.
    const int besideButtons = buttonsWidth + 46;
    const int least = allowsMultipleLines ? leastMessageWidth : leastWidth;
    int width = leastWidth;
    if (allowsMultipleLines) {
        // The rail grows to fit the message.
        const QString line = detail.isEmpty() ? title : title + QStringLiteral("  ") + detail;
        // Title and detail are measured as a single line in the detail font, though they are drawn
        // below each other; this only decides the width. With three buttons, 300 px of words give
        // 300 + 142 = 442, while 250 px give 392, which is raised to 410.
        const double lineWidth = QFontMetricsF(railDetailFont()).horizontalAdvance(line);
        width = std::max(int(std::ceil(lineWidth)) + besideButtons, leastMessageWidth);
    }
    // Given less than its least width (a narrow screen), the rail puts its buttons in a row of their own
    // below the words, which then take its whole width.
    buttonsBelow_ = maximumWidth < least;
    // The cap comes after the minimum, so a narrow screen wins over the least width.
    width = std::min(width, maximumWidth);
    // A row of buttons below leaves the words everything but 30 px on the left and 14 px on the
    // right. Beside three buttons a 294 px rail leaves 294 - 142 = 152 px. The width handed to the
    // wrapping measurement is at least 40.
    const int textWidth = std::max(buttonsBelow_ ? width - 44 : width - besideButtons, 40);
    int textHeight = 18;
    if (allowsMultipleLines) {
        // Measured as it is drawn: the title on a line of its own, the message wrapped below it.
        double drawnHeight = QFontMetricsF(railTitleFont()).height();
        if (!detail.isEmpty())
            drawnHeight += QFontMetricsF(railDetailFont())
                               .boundingRect(QRectF(0, 0, textWidth, 10000), Qt::AlignLeft | Qt::TextWordWrap, detail)
                               .height();
        // Rounded up so that the last wrapped line is not cut by a fraction of a pixel.
        textHeight = int(std::ceil(drawnHeight));
    }
    const int buttonsLeft = width - 8 - buttonsWidth;
    int buttonsTop;
    // Stacked layout, for example one line with a `maximumWidth` of 250: the words are 206 by 18
    // at y 8, the buttons start at 8 + 18 + 4 = 30, and the rail is 65 px high.
    if (buttonsBelow_) {
        textRect_ = QRect(30, 8, textWidth, textHeight);
        buttonsTop = textRect_.y() + textHeight + 4;
        preferredSize_ = QSize(width, buttonsTop + 30 + 5);
    } else {
        // A single line sits in a fixed 40 px rail, with the words at y 11 and the buttons at y 5.
        // A message may make the rail taller; its text box then takes all but 8 px above and
        // below, so short messages start at the top of that box.
        const int height = allowsMultipleLines ? std::max(textHeight + 16, 40) : 40;
        if (allowsMultipleLines)
            textHeight = height - 16;
        textRect_ = QRect(30, (height - textHeight) / 2, textWidth, textHeight);
        buttonsTop = (height - 30) / 2;
        preferredSize_ = QSize(width, height);
    }
    const auto buttonFrame = [&](int i) { return QRect(buttonsLeft + 33 * i, buttonsTop, 30, 30); };
    // This must run before `actions_` is replaced, since it compares with the previous
    // configuration. Differing lengths count as different. The triggers are left out because
    // std::function has no equality comparison, so a changed trigger alone keeps the buttons.
    const bool sameButtons = std::equal(actions.begin(), actions.end(), actions_.begin(), actions_.end(),
                                        [](const Action& a, const Action& b) {
                                            return a.symbol == b.symbol && a.title == b.title && a.tone == b.tone;
                                        });
    actions_ = actions;
    // `buttons_` and `actions_` have the same length and order after each call, which lets the
    // index reach the matching button here. Kept buttons only move.
    if (sameButtons) {
        for (int i = 0; i < n; ++i)
            buttons_[i]->setGeometry(buttonFrame(i));
    } else {
        qDeleteAll(buttons_);
        buttons_.clear();
    }
    for (int i = 0; i < n && !sameButtons; ++i) {
        const Action& action = actions[i];
        const QColor c = toneColor(action.tone);
        CaptureToolbarButton::Colors colors;
        colors.tint = c;
        colors.activeTint = c;
        colors.hoverBackground = Appearance::withAlpha(c, 0.12);
        colors.activeBackground = QColor::fromRgbF(0, 0, 0, 0.12f);
        // A symbol that the icon set does not contain gives the button a null image.
        const QImage icon = IconSet::contains(action.symbol)
                                ? IconSet::image(action.symbol, 18, Qt::black, SymbolWeight::regular, 2.0)
                                : QImage();
        auto* button = new CaptureToolbarButton(icon, action.title, 30, 18, colors, true, this);
        button->setGeometry(buttonFrame(i));
        // The action of the latest configuration runs, whichever one made the button.
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            if (i < actions_.size() && actions_[i].trigger) {
                // A copy is run because the trigger may configure the rail again, and replacing
                // `actions_` would destroy the function while it is still executing.
                const std::function<void()> trigger = actions_[i].trigger;
                trigger();
            }
        });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        button->show();
        buttons_.append(button);
    }
    resize(preferredSize_);
    // Resizing to the same size paints nothing, so changed words or a changed dot need their own
    // request.
    QWidget::update();
}

QStringList ScrollingCaptureRailView::actionTitles() const {
    QStringList titles;
    for (const CaptureToolbarButton* b : buttons_)
        titles.append(b->toolTipText());
    return titles;
}

// Finds a button by its tool tip; the first match wins, and null means that no button has this
// title.
CaptureToolbarButton* ScrollingCaptureRailView::button(const QString& title) const {
    for (CaptureToolbarButton* b : buttons_)
        if (b->toolTipText() == title)
            return b;
    return nullptr;
}

QList<ScrollingCapturePanelText> ScrollingCaptureRailView::texts() const {
    const QFont titleFont = railTitleFont();
    const QFont detailFont = railDetailFont();
    const QColor label = systemColor(SystemColor::label);
    const QColor secondary = systemColor(SystemColor::secondaryLabel);
    const QFontMetricsF titleMetrics(titleFont);
    // Nothing is elided here: `configure` measured the height for the wrapped detail, and the
    // detail gets what remains below the title's line.
    if (multiline_) {
        // The title on a line of its own, the message wrapped below it.
        const int titleHeight = int(std::ceil(titleMetrics.height()));
        QList<ScrollingCapturePanelText> out{{title_, title_, titleFont, label,
                                              QRect(textRect_.x(), textRect_.y(), textRect_.width(), titleHeight),
                                              Qt::AlignLeft | Qt::AlignTop}};
        if (!detail_.isEmpty())
            out.append({detail_, detail_, detailFont, secondary, textRect_.adjusted(0, titleHeight, 0, 0),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap});
        return out;
    }
    // One line: the title, then the detail in what is left beside it.
    const QString title = titleMetrics.elidedText(title_, Qt::ElideRight, textRect_.width());
    // The title takes its space first. In 152 px of room, a 60 px title leaves 152 - 60 - 8 = 84
    // px for the detail.
    const int used = std::min(int(std::ceil(titleMetrics.horizontalAdvance(title))), textRect_.width());
    QList<ScrollingCapturePanelText> out{{title_, title, titleFont, label,
                                          QRect(textRect_.x(), textRect_.y(), used, textRect_.height()),
                                          Qt::AlignLeft | Qt::AlignVCenter}};
    if (!detail_.isEmpty()) {
        const QRect rest = textRect_.adjusted(used + 8, 0, 0, 0);
        // Below 12 px the detail is not painted: `shown` and the rectangle are empty, but `text`
        // still carries the full detail. A 136 px title in 152 px leaves 8 px and ends up here.
        const bool room = rest.width() >= 12;
        out.append({detail_,
                    room ? QFontMetricsF(detailFont).elidedText(detail_, Qt::ElideRight, rest.width()) : QString(),
                    detailFont, secondary, room ? rest : QRect(), Qt::AlignLeft | Qt::AlignVCenter});
    }
    return out;
}

void ScrollingCaptureRailView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), panelBackground());
    const int H = height();
    // At 40 px high the radius is 20, which makes the ends half circles; a taller rail keeps 20.
    paintPanel(p, rect(), std::min(20.0, H / 2.0));
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor_);
    // Beside the title: in the middle of the rail, or of the title's line above a row of buttons.
    const double titleLine =
        multiline_ ? std::ceil(QFontMetricsF(railTitleFont()).height()) : double(textRect_.height());
    // With the buttons below a single line, the words start at 8 and are 18 px high, so the dot is
    // centred at 17 instead of in the middle of the 65 px rail.
    const double dotCentre = buttonsBelow_ ? textRect_.y() + titleLine / 2 : H / 2.0;
    p.drawEllipse(QRectF(14, dotCentre - 4, 8, 8));
    paintTexts(p, texts());
}

// --- border ----------------------------------------------------------------------------------------

namespace {
// One window of the ring: paints its own part of the border.
class BorderPiece : public QWidget {
public:
    explicit BorderPiece(const ScrollingCaptureBorderView* border) : border_(border) {
        // These flags and the attributes below keep the window on top without taking focus or
        // input, so clicks and scrolling over the ring reach whatever lies beneath it.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                       Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint | Qt::WindowTransparentForInput);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("Glintframe Scrolling Capture"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // For a top-level window `geometry()` is in global coordinates, the ones the ring and
        // caption are kept in.
        border_->paint(p, geometry());
    }

private:
    const ScrollingCaptureBorderView* border_;
};
} // namespace

ScrollingCaptureBorderView::ScrollingCaptureBorderView(QObject* parent) : QObject(parent) {}

ScrollingCaptureBorderView::~ScrollingCaptureBorderView() {
    // The pieces have no parent widget, so nothing else deletes them. Each one also holds a plain
    // pointer back to this object and must not outlive it.
    qDeleteAll(pieces_);
}

// The 18 px are the 9 px that captionText takes off on either side. Text 150.3 px wide gives a 169
// px caption, which leaves 151 px, enough to show it whole.
QSize ScrollingCaptureBorderView::captionSize(const QString& text) {
    const QFontMetricsF metrics(captionFont());
    return QSize(int(std::ceil(metrics.horizontalAdvance(text))) + 18, int(std::ceil(metrics.height())) + 12);
}

// The caption's rectangle stays as `show` set it, so a longer text is elided until `show` is
// called with a larger one.
void ScrollingCaptureBorderView::setStatus(const QString& text, Tone tone) {
    text_ = text;
    tone_ = tone;
    repaint();
}

// Replaces all windows on every call, so widget pointers from an earlier call are no longer valid.
// An empty `pieces` list leaves nothing on screen, and isVisible() is then false.
void ScrollingCaptureBorderView::show(const QRect& ring, const QRect& caption, const QList<QRect>& pieces) {
    ring_ = ring;
    caption_ = caption;
    qDeleteAll(pieces_);
    pieces_.clear();
    for (const QRect& frame : pieces) {
        auto* piece = new BorderPiece(this);
        piece->setGeometry(frame);
        piece->show();
        pieces_.append(piece);
    }
}

// The windows are kept, so pieceFrames() still returns their frames afterwards.
void ScrollingCaptureBorderView::hide() {
    for (QWidget* piece : pieces_)
        piece->hide();
}

bool ScrollingCaptureBorderView::isVisible() const {
    return std::any_of(pieces_.begin(), pieces_.end(), [](const QWidget* w) { return w->isVisible(); });
}

QList<QRect> ScrollingCaptureBorderView::pieceFrames() const {
    QList<QRect> frames;
    for (const QWidget* piece : pieces_)
        frames.append(piece->geometry());
    return frames;
}

void ScrollingCaptureBorderView::repaint() {
    for (QWidget* piece : pieces_)
        piece->update();
}

void ScrollingCaptureBorderView::paint(QPainter& p, const QRect& area) const {
    // Moves the painter so that global coordinates can be used as they are: for a piece at (100,
    // 200), the global point (100, 200) lands on its top-left pixel.
    p.translate(-area.topLeft());
    // Fills the gaps between the dashes with white and covers the whole piece, which is an opaque
    // widget.
    p.fillRect(area, Qt::white);
    const QColor c = tone_ == Tone::error     ? systemColor(SystemColor::red)
                     : tone_ == Tone::warning ? systemColor(SystemColor::orange)
                                              : systemColor(SystemColor::blue);
    QPen pen(c, 2);
    // Dash lengths count in pen widths, so these are 7 px dashes with 5 px gaps. Every piece draws
    // the full ring and shows its own part of it, which makes the dashes continue from one window
    // to the next.
    pen.setDashPattern({3.5, 2.5});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Moved in by 1 px, the 2 px pen covers exactly the two outermost pixels of the ring.
    p.drawRect(QRectF(ring_).adjusted(1, 1, -1, -1));
    if (caption_.isEmpty() || !area.intersects(caption_))
        return;
    // Clears any dashes behind the caption, which would otherwise show at its rounded corners.
    p.fillRect(caption_, Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(caption_, 7, 7);
    if (const std::optional<ScrollingCapturePanelText> caption = captionText())
        paintTexts(p, {*caption});
}

std::optional<ScrollingCapturePanelText> ScrollingCaptureBorderView::captionText() const {
    if (caption_.isEmpty())
        return std::nullopt;
    const QRect rect = caption_.adjusted(9, 0, -9, 0);
    const QString shown = QFontMetricsF(captionFont()).elidedText(text_, Qt::ElideRight, rect.width());
    return ScrollingCapturePanelText{text_, shown, captionFont(), Qt::white, rect, Qt::AlignLeft | Qt::AlignVCenter};
}
