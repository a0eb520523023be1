#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// One display as the capture code sees it: its stable name (the RandR output name Qt reports), its
// rectangle in X root-window pixels (top-left origin, y down) and its device pixel ratio.
struct ScreenDescription {
    QString name;
    QRect nativeGeometry;
    double devicePixelRatio = 1.0;
    bool operator==(const ScreenDescription&) const = default;
};

// Pixel grabs of the X screen through shared memory. A grab of a whole display is a single
// xcb_shm_get_image into a shared-memory segment that the returned QImage points into: no copy. When
// the last copy of the image is gone the segment goes back to a small pool for the next capture.
//
// The grabber holds its own X connection (opened on first use), so it works from any thread and in
// programs that run Qt offscreen. Calls are serialised internally.
class ScreenGrabber {
public:
    static ScreenGrabber& shared();

    ScreenGrabber();
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // The displays Qt knows, in QGuiApplication::screens() order. Empty without a GUI application.
    static QList<ScreenDescription> screens();

    // Whether an X display can be reached at all.
    bool isAvailable();

    // The pixels of a root-window rectangle (X pixels), clipped to the root window. nullopt when the
    // rectangle lies outside the root, when no X display is reachable or when the server refuses.
    // The image is Format_RGB32 (opaque) for the usual 24-bit root.
    std::optional<QImage> grabRootRect(const QRect& nativeRect);

    // The current contents of one top-level window including its frame: the window manager's frame
    // window that holds the client is read whole. nullopt when the window is gone, unmapped or not
    // wholly on the root window.
    std::optional<QImage> grabWindow(uint32_t windowId);

    // The root-window rectangle (X pixels) of what grabWindow reads for that window.
    std::optional<QRect> windowFrameRect(uint32_t windowId);

    // Makes sure a grab of each of these root-window rectangles (X pixels) finds a segment waiting whose
    // pages are mapped and backed, so that the X server's copy into it costs only the copy. Slow for
    // new segments (every page written once): call it on a worker thread before the grabs.
    void prepareBuffers(const QList<QRect>& nativeRects);

    // Segments waiting for the next grab. They are freed once idle for FreedMemory::kScreenBufferIdleMs
    // (while the application's event loop runs), or here once idle for idleMs.
    int idleBufferCount() const;
    void releaseIdleBuffers(qint64 idleMs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
