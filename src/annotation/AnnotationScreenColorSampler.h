#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QScreen;
class QWidget;

// A fresh still of one screen, in device pixels, for picking a colour from it.
QImage grabScreenForColorSampling(QScreen* screen);

// The eyedropper: covers every screen with a still of itself; a click reports the colour under the
// pointer, Escape or a right click reports nothing. The handler is called once.
class AnnotationScreenColorSampler : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::optional<QColor>&)>;

    explicit AnnotationScreenColorSampler(QObject* parent = nullptr);
    ~AnnotationScreenColorSampler() override;

    void start(Handler handler);
    bool isRunning() const { return running_; }
    // Ends sampling with the colour (or nothing when cancelled) and closes the overlay.
    void finish(const std::optional<QColor>& color);

    QList<QWidget*> overlayWindows() const;

private:
    void showOverlays();

    Handler handler_;
    bool running_ = false;
    QList<QPointer<QWidget>> overlays_;
};
