/*
 * Assembles recurring widgets of settings pages from Qt layouts and keeps one shared link arrow.
 * Each builder makes a parentless container, and adding the given views to its layout makes them
 * its children, so whoever places the result owns them all through it. Only the arrow image
 * outlives a call; the builders keep no other state.
 */
#include "ui/SettingsBuilders.h"

#include "platform/IconSet.h"
#include "ui/SettingsCardBox.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QBoxLayout>
#include <QImage>

QWidget* settingsInsetContainer(QWidget* view) {
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    return container;
}

SettingsCardBox* makeSettingsCardStack(const QList<QWidget*>& views) {
    auto* card = new SettingsCardBox;
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Order in the list is order from top to bottom; an empty list gives a card with nothing in
    // it.
    for (QWidget* v : views)
        stack->addWidget(v);
    return card;
}

SettingsCardBox* makeSettingsCard(QWidget* view) {
    auto* card = new SettingsCardBox;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(0);
    layout->addWidget(view);
    return card;
}

QWidget* makeSettingsHeaderRow(QWidget* leading, SystemLabel* title, const QList<SystemLabel*>& details,
                               const QList<QWidget*>& trailing) {
    title->setFont(Appearance::systemFont(14, QFont::DemiBold));
    title->setColor(SystemColor::label);
    title->setTailTruncation(true);
    // The layout disregards the title's own width, so a long title is cut at its tail instead of
    // forcing the row, and the page around it, wider.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    if (leading)
        h->addWidget(leading, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(title);
    for (SystemLabel* d : details) {
        d->setFont(Appearance::systemFont(11));
        d->setColor(SystemColor::secondaryLabel);
        d->setTailTruncation(true);
        d->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->addWidget(d);
    }
    // The text column takes all the spare width, which pushes the trailing views to the right
    // edge. Its labels become children of the row here, when the column joins a layout that has a
    // widget.
    h->addLayout(text, 1);

    auto* trailingStack = new QHBoxLayout;
    // The name lets this inner layout be looked up from the row with findChild.
    trailingStack->setObjectName(QStringLiteral("trailingStack"));
    trailingStack->setSpacing(8);
    for (QWidget* t : trailing)
        trailingStack->addWidget(t, 0, Qt::AlignVCenter);
    h->addLayout(trailingStack, 0);
    return row;
}

QWidget* makeSettingsIconLabelRow(const QString& symbol, const QString& title, const DynamicColor& tint) {
    auto* row = new QWidget;
    row->setFixedHeight(32);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 0, 14, 0);
    h->setSpacing(10);
    auto* icon = new SymbolView(symbol, 13, SymbolWeight::medium, tint);
    // A fixed symbol column keeps titles aligned across rows whatever the glyph's width: each
    // starts 14 + 18 + 10 = 42 points from the row's left edge.
    icon->setFixedWidth(18);
    icon->setMinimumHeight(icon->sizeHint().height());
    auto* label = new SystemLabel(title, 13);
    label->setTailTruncation(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(icon, 0, Qt::AlignVCenter);
    h->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

const QImage* settingsExternalLinkImage() {
    // Built on the first call only. A missing icon is remembered too, so later calls return null
    // without asking the icon set again.
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        const QString name = QStringLiteral("arrow.up.forward");
        if (!IconSet::contains(name))
            return std::nullopt;
        // Only the alpha matters for the crop below.
        QImage full = IconSet::image(name, IconSet::sideForPointSize(10), Qt::black, SymbolWeight::semibold, 2.0);
        // Cut the transparent margin around the glyph.
        int left = full.width(), top = full.height(), right = -1, bottom = -1;
        // The bounds start inverted, so the first visible pixel sets all four.
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                if (qAlpha(full.pixel(x, y)) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // No visible pixel leaves right at -1: there is nothing to crop to.
        if (right < left)
            return full;
        // Both bounds are inclusive, hence the + 1: columns 3 to 16 give 14 pixels, which the
        // ratio of 2 shows as 7 points.
        QImage cropped = full.copy(left, top, right - left + 1, bottom - top + 1);
        cropped.setDevicePixelRatio(2.0);
        cropped.setText(QStringLiteral("Description"), QStringLiteral("Opens in browser"));
        return cropped;
    }();
    return image ? &*image : nullptr;
}
