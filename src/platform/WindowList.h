#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// Window levels, ordered like the stacking layers of a desktop: what a window's EWMH type and state
// say about where it sits. The capture code filters on these.
namespace WindowLevel {
inline constexpr int desktop = -1000; // the desktop background and its icons
inline constexpr int normal = 0;
inline constexpr int floating = 3;    // kept above others (_NET_WM_STATE_ABOVE)
inline constexpr int tornOffMenu = 4; // torn-off menus and tool bars
inline constexpr int modalPanel = 8;  // dialogs
inline constexpr int utility = 19;    // utility windows and tool palettes
inline constexpr int dock = 20;       // panels, docks and trays
inline constexpr int status = 25;     // notifications
inline constexpr int popUpMenu = 101; // menus, combo lists, unmanaged override-redirect windows
inline constexpr int help = 200;      // tool tips
} // namespace WindowLevel

// One on-screen top-level window, as the X server and the window manager describe it.
struct WindowListEntry {
    uint32_t windowId = 0;          // the client window
    QString ownerName;              // the application: WM_CLASS class, else the process name
    QString windowName;             // _NET_WM_NAME, else WM_NAME
    int level = WindowLevel::normal;
    std::optional<double> alpha;    // _NET_WM_WINDOW_OPACITY; none when the window sets none
    QRect bounds;                   // root-window pixels including the window manager's frame
    qint64 pid = 0;                 // _NET_WM_PID; 0 when unknown
};

// The application whose window had the focus, remembered so it can be given the focus back.
struct ActiveWindow {
    uint32_t windowId = 0;
    qint64 pid = 0;
    QString ownerName;
};

// The X window list. With an EWMH window manager it is _NET_CLIENT_LIST_STACKING (checked through a
// live _NET_SUPPORTING_WM_CHECK); without one it is the root's children from XQueryTree, each taken
// down to the child that carries WM_STATE. Holds its own X connection, opened on first use.
class WindowList {
public:
    static WindowList& shared();
    WindowList();
    ~WindowList();
    WindowList(const WindowList&) = delete;
    WindowList& operator=(const WindowList&) = delete;

    // Mapped, non-minimised windows, front-most first; nullopt when no X display can be read.
    std::optional<QList<WindowListEntry>> onScreenWindows();

    // Whether an EWMH window manager is running (its check window is alive and points at itself).
    bool hasWindowManager();

    // The window that has the focus (_NET_ACTIVE_WINDOW), or nullopt when there is none.
    std::optional<ActiveWindow> activeWindow();

    // The frame the window manager announces around a window (_NET_FRAME_EXTENTS), in device pixels;
    // nullopt until it has framed the window.
    std::optional<QMargins> frameExtents(uint32_t windowId);

    // Asks the window manager to activate the window again (a _NET_ACTIVE_WINDOW request from a
    // pager-like source, which window managers honour). False when the window is gone.
    bool activateWindow(uint32_t windowId);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
