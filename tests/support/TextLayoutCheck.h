#pragma once

// A look at text as a user sees it: every visible label (and every widget that says which font it
// draws its title in) is checked against the others and against its own needs. Two text boxes that
// overlap draw text over text; a box smaller than its text, or cut by an ancestor, shows part of it.
// Returns one line per fault, empty when the text lies clean.

#include "ui/ElidingComboBox.h"
#include "ui/LinkButton.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QStackedLayout>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <cmath>
#include <functional>
#include <optional>

namespace TextLayoutCheck {

struct TextBox {
    QWidget* widget;
    QString text;
    QFont font;
    bool wraps;
    // Where the widget draws the text, in its own coordinates (a label: its contents).
    std::optional<QRect> area = std::nullopt;
    // The widget's own measure of the text's width, when it measures otherwise than whole pixels.
    std::optional<int> neededWidth = std::nullopt;
};

// Widgets that draw their own title tell the check how: the text and the font drawn now.
using Describer = std::function<std::optional<TextBox>(QWidget*)>;

inline QString describe(const QWidget* w) {
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return name;
}

inline bool isShown(const QWidget* w, const QWidget* root) {
    return w->isVisibleTo(root) && w->width() > 0 && w->height() > 0;
}

// What of a text does not fit the room it is drawn in: a line too wide or too low, wrapped lines
// taller than the room. `neededWidth` is the drawer's own measure of the text, when it has one.
inline QStringList fitFaults(const QString& who, const QString& text, const QFont& font, bool wraps, const QSize& room,
                             std::optional<int> neededWidth = std::nullopt) {
    QStringList out;
    const QFontMetrics metrics(font);
    if (wraps) {
        const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
        if (needed.height() > room.height())
            out << QStringLiteral("%1 “%2” needs %3 px of height, has %4")
                       .arg(who, text)
                       .arg(needed.height())
                       .arg(room.height());
        return out;
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    widest = neededWidth.value_or(widest);
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    // A label draws its pixmap-free text inside its contents; a self-drawn title counts its own padding
    // in what it reports.
    if (widest > room.width())
        out << QStringLiteral("%1 “%2” needs %3 px of width, has %4").arg(who, text).arg(widest).arg(room.width());
    if (metrics.height() * lines > room.height())
        out << QStringLiteral("%1 “%2” needs %3 px of height, has %4")
                   .arg(who, text)
                   .arg(metrics.height() * lines)
                   .arg(room.height());
    return out;
}

inline QStringList faults(QWidget* root, const Describer& describeOther = {}) {
    QList<TextBox> boxes;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!isShown(w, root))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            boxes.append({label, label->text(), label->font(), label->wordWrap()});
        } else if (describeOther) {
            if (const auto box = describeOther(w))
                boxes.append(*box);
        }
    }
    QStringList out;
    // A field nobody is typing in shows its text from the start: one scrolled to its end hides the
    // words a reader begins with.
    for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
        if (!isShown(field, root) || field->hasFocus() || field->text().isEmpty() ||
            field->echoMode() != QLineEdit::Normal)
            continue;
        const QFontMetrics metrics(field->font());
        const int cursorX = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
        const int hidden = metrics.horizontalAdvance(field->text().left(field->cursorPosition())) - cursorX;
        if (hidden > 8)
            out << QStringLiteral("%1 “%2” shows its end, its first %3 px are cut")
                       .arg(describe(field), field->text())
                       .arg(hidden);
    }
    for (const TextBox& box : boxes) {
        QWidget* w = box.widget;
        const QMargins m = qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->contentsMargins() : QMargins();
        const QSize room =
            box.area ? box.area->size() : QSize(w->width() - m.left() - m.right(), w->height() - m.top() - m.bottom());
        out << fitFaults(describe(w), box.text, box.font, box.wraps, room, box.neededWidth);
        // Cut by an ancestor: the box must lie inside every ancestor up to the root (a scroll area's
        // viewport scrolls its content and is left out).
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        for (QWidget* p = w->parentWidget(); p && p != root->parentWidget(); p = p->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(p->parentWidget()) || p->isWindow())
                break;
            const QRect ancestor(p->mapToGlobal(QPoint(0, 0)), p->size());
            if (!ancestor.contains(global)) {
                out << QStringLiteral("%1 “%2” is cut by %3").arg(describe(w), box.text, describe(p));
                break;
            }
        }
    }
    for (int i = 0; i < boxes.size(); ++i)
        for (int j = i + 1; j < boxes.size(); ++j) {
            QWidget* a = boxes[i].widget;
            QWidget* b = boxes[j].widget;
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            const QRect ra(a->mapToGlobal(QPoint(0, 0)), a->size());
            const QRect rb(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (ra.intersects(rb))
                out << QStringLiteral("“%1” overlaps “%2”").arg(boxes[i].text, boxes[j].text);
        }
    return out;
}

// The controls that draw their own title, as the style lays it out: push buttons, check boxes and radio
// buttons in their contents, a pop-up button in its edit field, the program's link buttons as they measure.
inline std::optional<TextBox> describeControl(QWidget* w) {
    const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
    if (auto* link = qobject_cast<LinkButton*>(w)) {
        if (link->text().isEmpty())
            return std::nullopt;
        const int needed = int(std::ceil(QFontMetricsF(link->font()).horizontalAdvance(link->text())));
        return TextBox{w, link->text(), link->font(), false, link->rect().adjusted(1, 0, -1, 0), needed};
    }
    if (auto* combo = qobject_cast<ElidingComboBox*>(w)) {
        const QRect r = combo->textRect();
        return TextBox{w, combo->shownText(), combo->font(), false, QRect(r.x(), 0, r.width(), w->height())};
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->isEditable() || combo->currentText().isEmpty())
            return std::nullopt;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.currentText = combo->currentText();
        const QRect r =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        return TextBox{w, combo->currentText(), combo->font(), false, QRect(r.x(), 0, r.width(), w->height())};
    }
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button || button->text().isEmpty())
        return std::nullopt;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents;
    if (qobject_cast<QPushButton*>(w))
        contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<QCheckBox*>(w))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(w))
        contents = QStyle::SE_RadioButtonContents;
    else
        return std::nullopt;
    const QRect r = button->style()->subElementRect(contents, &option, button);
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int needed = QFontMetrics(button->font()).horizontalAdvance(plain(button->text())) + icon;
    return TextBox{w, plain(button->text()), button->font(), false, QRect(r.x(), 0, r.width(), w->height()), needed};
}

// Whether a widget lies in a scrolled area below the root: what a scroll area's viewport cuts is
// reached by scrolling, not lost.
inline bool isScrolled(const QWidget* w, const QWidget* root) {
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p->parentWidget()))
            return true;
    return false;
}

inline void collectLaidOut(QLayout* layout, QList<QWidget*>& out) {
    if (!layout || qobject_cast<QStackedLayout*>(layout))
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            out << w;
        else if (QLayout* inner = item->layout())
            collectLaidOut(inner, out);
    }
}

// Controls as a user finds them: each one inside its window, and no two widgets that one layout places
// side by side lying over each other (a layout squeezed below what its widgets need stacks them).
inline QStringList controlFaults(QWidget* root) {
    QStringList out;
    const QRect window(root->mapToGlobal(QPoint(0, 0)), root->size());
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (w != root && (!isShown(w, root) || isScrolled(w, root)))
            continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w);
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (control && !window.contains(global))
            out << QStringLiteral("%1 lies outside its window (%2,%3 %4×%5)")
                       .arg(describe(w))
                       .arg(global.x() - window.x())
                       .arg(global.y() - window.y())
                       .arg(global.width())
                       .arg(global.height());
        QList<QWidget*> placed;
        collectLaidOut(w->layout(), placed);
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j) {
                QWidget* a = placed[i];
                QWidget* b = placed[j];
                if (!isShown(a, root) || !isShown(b, root))
                    continue;
                if (a->geometry().intersects(b->geometry()))
                    out << QStringLiteral("%1 lies over %2 in %3").arg(describe(a), describe(b), describe(w));
            }
    }
    return out;
}

} // namespace TextLayoutCheck
