/*
 * Draws a flat button that sums up the chat's provider, model and reasoning effort, and hands
 * clicks to a callback. The text sits in child labels in a row layout, so the button paints only
 * its own hover and press background. New values enter through update(), which turns ids into
 * titles, fills the labels and then decides which of them show. Widths follow from the layout,
 * capped at a maximum, and the model name is the part that shrinks when room runs out.
 */
#include "ai/chat/AIChatModelPickerView.h"

#include "ai/chat/ChatDisplayHelpers.h"
#include "ai/providers/AIProviderID.h"
#include "ai/providers/models/ModelService.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <cmath>

namespace {
constexpr int kMaxWidth = 320;
constexpr int kSide = 7;

// Plain text keeps markup characters in a name from being read as rich text. Passing mouse events
// through lets the button receive clicks that land on a label.
QLabel* makeLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The model's name gives way first: it is cut in the middle while the provider and effort stay whole.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // The full text is kept apart from the displayed one, so a name cut for a narrow width can be
    // restored when the label widens.
    void setFullText(const QString& text) {
        full_ = text;
        refresh();
        updateGeometry();
    }
    // Measures the full text, not the elided text on display. Otherwise a label that was cut once
    // would ask only for its cut width and not grow back.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(full_) + 1, QLabel::sizeHint().height()};
    }
    // A long name can shrink to 40 pixels, while a shorter one keeps its own width: a hint of 26
    // gives a minimum of 26, a hint of 200 gives 40.
    QSize minimumSizeHint() const override { return {std::min(40, sizeHint().width()), sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refresh();
    }

private:
    void refresh() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, width()))); }
    QString full_;
};
} // namespace

AIChatModelPickerView::AIChatModelPickerView(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFixedHeight(28);
    setMaximumWidth(kMaxWidth);
    // As wide as its texts ask, never stretched by the row it sits in.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Select AI Provider, Model, and Reasoning Effort"));
    const QFont regular = Appearance::systemFont(11);
    providerLabel_ = makeLabel(this, regular);
    leadingSeparator_ = makeLabel(this, Appearance::systemFont(10.5));
    auto* model = new MiddleElidedLabel(this);
    model->setTextFormat(Qt::PlainText);
    model->setFont(Appearance::systemFont(11, QFont::Medium));
    model->setAttribute(Qt::WA_TransparentForMouseEvents);
    model->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    modelLabel_ = model;
    trailingSeparator_ = makeLabel(this, Appearance::systemFont(10.5));
    effortLabel_ = makeLabel(this, regular);
    leadingSeparator_->setText(QStringLiteral("·"));
    trailingSeparator_->setText(QStringLiteral("·"));
    chevron_ = new QLabel(this);
    chevron_->setFixedSize(10, 10);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->setAccessibleName(QStringLiteral("Select Model"));
    // Fixed widths hold these labels at their size hints, which leaves the model label to absorb a
    // lack of space.
    for (QLabel* label : {providerLabel_, leadingSeparator_, trailingSeparator_, effortLabel_})
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(kSide, 0, kSide, 0);
    stack->setSpacing(5);
    stack->addWidget(providerLabel_);
    stack->addWidget(leadingSeparator_);
    stack->addWidget(modelLabel_, 1);
    stack->addWidget(trailingSeparator_);
    stack->addWidget(effortLabel_);
    stack->addWidget(chevron_);
    // Must come after the labels and the chevron exist, since it recolours each of them.
    applyColors();
    // The callback is looked up at click time, so it can be set or replaced after construction,
    // and an empty one is ignored.
    connect(this, &QPushButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

// An id that is not a known provider is shown with each word capitalised: "my local server"
// becomes "My Local Server". Repeated spaces survive, because split keeps the empty parts and join
// puts the spaces back.
QString AIChatModelPickerView::providerTitle(const QString& providerID) {
    if (const auto id = AIProviders::fromRawValue(providerID))
        return AIProviders::displayName(*id);
    QStringList words = providerID.split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1);
    return words.join(QLatin1Char(' '));
}

// A blank model asks for a choice. Otherwise a non-empty name from the provider's cached models
// wins, matched on the exact id, and the id's own display form is the fallback when the provider
// is unknown or the cache has no match.
QString AIChatModelPickerView::modelTitle(const QString& providerID, const QString& model) {
    if (model.trimmed().isEmpty())
        return QStringLiteral("Choose Model");
    if (const auto id = AIProviders::fromRawValue(providerID))
        for (const AIModelInfo& info : ModelService::shared().cachedModels(*id))
            if (info.id == model && !info.name.isEmpty())
                return info.name;
    return ChatDisplayHelpers::chatModelDisplayName(model);
}

QString AIChatModelPickerView::effortTitle(const QString& providerID, const QString& model,
                                           std::optional<AIReasoningEffort> effort) {
    const auto id = AIProviders::fromRawValue(providerID);
    const QList<AIReasoningEffort> efforts =
        id ? ModelService::shared().reasoningEfforts(*id, model) : QList<AIReasoningEffort>{};
    if (efforts.isEmpty())
        return QStringLiteral("Effort unavailable");
    // A sole supported effort is shown whatever was passed in. With several, the passed effort
    // counts only if the model supports it, then medium, then the first in the list, so the title
    // can differ from the effort given.
    AIReasoningEffort shown = efforts.first();
    if (efforts.size() > 1) {
        if (effort && efforts.contains(*effort))
            shown = *effort;
        else if (efforts.contains(AIReasoningEffort::medium))
            shown = AIReasoningEffort::medium;
    }
    return AIReasoningEfforts::displayName(shown) + QStringLiteral(" effort");
}

// This overload hides QWidget::update(), so repaint requests in this class must name QWidget
// explicitly. The visibility step comes last because it reads the label texts and the effort flag
// set here.
void AIChatModelPickerView::update(const QString& providerID, const QString& model,
                                   std::optional<AIReasoningEffort> effort) {
    const QString provider = providerTitle(providerID);
    modelText_ = modelTitle(providerID, model);
    const QString effortText = effortTitle(providerID, model, effort);
    const auto id = AIProviders::fromRawValue(providerID);
    hasEffortOptions_ = id && !ModelService::shared().reasoningEfforts(*id, model).isEmpty();
    providerLabel_->setText(provider);
    // The cast holds because the constructor stores a MiddleElidedLabel here. Calling setText()
    // instead would leave the stored full text stale, and the next resize would bring the old name
    // back.
    static_cast<MiddleElidedLabel*>(modelLabel_)->setFullText(modelText_);
    effortLabel_->setText(effortText);
    const QString summary = provider + QStringLiteral(", ") + modelText_ + QStringLiteral(", ") + effortText;
    setToolTip(summary);
    setAccessibleDescription(summary);
    updateLabelVisibility();
}

void AIChatModelPickerView::updateLabelVisibility() {
    const bool provider = !isCompact && showsProvider;
    // With the provider shown, the effort stays even when it reads "Effort unavailable". Without
    // the provider, it appears only if the model has efforts, and compact mode hides both.
    const bool effort = !isCompact && (showsProvider || hasEffortOptions_);
    providerLabel_->setVisible(provider);
    leadingSeparator_->setVisible(provider);
    trailingSeparator_->setVisible(effort);
    effortLabel_->setVisible(effort);
    QStringList parts;
    if (provider)
        parts.append(providerLabel_->text());
    parts.append(modelText_);
    if (effort)
        parts.append(effortLabel_->text());
    // The paint handler does not call the base class, so this text is not drawn; the child labels
    // are what the user sees.
    setText(parts.join(QStringLiteral(" · ")) + QStringLiteral("  ▾"));
    updateGeometry();
}

// Hidden labels take no room in the layout, so the button narrows with them. A content width of
// 200 is returned as is, while 410 becomes 320 and the model name gives up the difference.
QSize AIChatModelPickerView::sizeHint() const {
    const int content = layout() ? layout()->sizeHint().width() : 0;
    return {std::min(kMaxWidth, content), 28};
}

QSize AIChatModelPickerView::minimumSizeHint() const {
    return {std::min(kMaxWidth, layout() ? layout()->minimumSize().width() : 0), 22};
}

void AIChatModelPickerView::applyColors() {
    const bool dark = Appearance::isDark(this);
    const auto tint = [dark](QLabel* label, SystemColor color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Appearance::color(color, dark));
        label->setPalette(palette);
    };
    for (QLabel* label : {providerLabel_, modelLabel_, effortLabel_})
        tint(label, SystemColor::secondaryLabel);
    tint(leadingSeparator_, SystemColor::tertiaryLabel);
    tint(trailingSeparator_, SystemColor::tertiaryLabel);
    // The colour is baked into the pixmap, so the chevron has to be rendered again when the
    // appearance changes.
    chevron_->setPixmap(IconSet::pixmap(QStringLiteral("chevron.up.chevron.down"), 8,
                                        Appearance::color(SystemColor::tertiaryLabel, dark), SymbolWeight::semibold,
                                        devicePixelRatioF()));
}

void AIChatModelPickerView::paintEvent(QPaintEvent*) {
    // The label colour at 10 % while pressed, 6 % under the pointer; nothing otherwise.
    const qreal alpha = isDown() ? 0.10 : hovered_ ? 0.06 : 0;
    if (alpha <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the provider visible the corners are slightly rounded. Otherwise the radius is half the
    // height, 14 at a height of 28, which gives fully round ends.
    const qreal radius = showsProvider && !isCompact ? 6 : height() / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path,
                     Appearance::withAlpha(Appearance::color(SystemColor::label, Appearance::isDark(this)), alpha));
}

void AIChatModelPickerView::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    QWidget::update();
    QPushButton::enterEvent(event);
}

void AIChatModelPickerView::leaveEvent(QEvent* event) {
    hovered_ = false;
    QWidget::update();
    QPushButton::leaveEvent(event);
}

// Recolouring sets palettes on the child labels, not on the button, so it does not send another
// palette change back here.
void AIChatModelPickerView::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (Appearance::isAppearanceChange(event))
        applyColors();
}
