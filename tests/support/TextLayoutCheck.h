#pragma once

// A look at text as a user sees it: every visible label (and every widget that says which font it
// draws its title in) is checked against the others and against its own needs. Two text boxes that
// overlap draw text over text; a box smaller than its text, or cut by an ancestor, shows part of it.
// Returns one line per fault, empty when the text lies clean.

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace TextLayoutCheck {

struct TextBox {
    QWidget* widget;
    QString text;
    QFont font;
    bool wraps;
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
    for (const TextBox& box : boxes) {
        QWidget* w = box.widget;
        const QFontMetrics metrics(box.font);
        const QMargins m = qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->contentsMargins() : QMargins();
        const int width = w->width() - m.left() - m.right();
        const int height = w->height() - m.top() - m.bottom();
        if (box.wraps) {
            const QRect needed = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, box.text);
            if (needed.height() > height)
                out << QStringLiteral("%1 “%2” needs %3 px of height, has %4")
                           .arg(describe(w), box.text)
                           .arg(needed.height())
                           .arg(height);
        } else {
            int widest = 0;
            for (const QString& line : box.text.split(QLatin1Char('\n')))
                widest = std::max(widest, metrics.horizontalAdvance(line));
            const int lines = int(box.text.count(QLatin1Char('\n'))) + 1;
            // A label draws its pixmap-free text inside its contents; a self-drawn title counts its
            // own padding in what it reports.
            if (widest > width)
                out << QStringLiteral("%1 “%2” needs %3 px of width, has %4")
                           .arg(describe(w), box.text)
                           .arg(widest)
                           .arg(width);
            if (metrics.height() * lines > height)
                out << QStringLiteral("%1 “%2” needs %3 px of height, has %4")
                           .arg(describe(w), box.text)
                           .arg(metrics.height() * lines)
                           .arg(height);
        }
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

} // namespace TextLayoutCheck
