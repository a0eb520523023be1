#pragma once

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

// A small window that starts a real drag of files (their text/uri-list) when the pointer is pressed
// and moved on it, as a file manager does.
class DragSourceWidget final : public QWidget {
public:
    explicit DragSourceWidget(QList<QUrl> urls) : urls_(std::move(urls)) {
        setWindowTitle(QStringLiteral("Drag source"));
        resize(120, 120);
    }
    Qt::DropAction result = Qt::IgnoreAction;
    bool dragged = false;

protected:
    void mousePressEvent(QMouseEvent* event) override { pressAt_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || dragged)
            return;
        if ((event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        dragged = true;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        drag->setMimeData(mime);
        result = drag->exec(Qt::CopyAction);
    }

private:
    QList<QUrl> urls_;
    QPoint pressAt_;
};
