#pragma once

#include <QImage>
#include <QObject>
#include <QString>

// The plain capture modes, in order.
enum class CaptureSelectionMode { smart, window, area, fullScreen };
QString rawValue(CaptureSelectionMode mode);

// The single capture coordinator, on the main thread. Every entry point returns at once.
class CaptureEngine : public QObject {
    Q_OBJECT
public:
    static CaptureEngine& shared();

    void startCapture(CaptureSelectionMode mode);
    void startIntelligentCapture();
    void startScrollingCapture();
    void openImageInEditor(const QImage& image);

private:
    CaptureEngine() = default;
};
