#pragma once

#include "platform/Appearance.h"

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

// Switches the whole application to the light or dark palette for the life of the object.
class ScopedAppearance {
public:
    explicit ScopedAppearance(bool dark) : previous_(QApplication::palette()) {
        QApplication::setPalette(Appearance::standardPalette(dark));
        QCoreApplication::processEvents();
    }
    ~ScopedAppearance() {
        QApplication::setPalette(previous_);
        QCoreApplication::processEvents();
    }

private:
    QPalette previous_;
};

inline void sendEnter(QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
}

inline void sendLeave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Colours compared with a little slack for alpha rounding.
inline bool sameColor(const QColor& a, const QColor& b) {
    const QColor x = a.toRgb(), y = b.toRgb();
    return std::abs(x.red() - y.red()) <= 1 && std::abs(x.green() - y.green()) <= 1 &&
           std::abs(x.blue() - y.blue()) <= 1 && std::abs(x.alpha() - y.alpha()) <= 1;
}
