#pragma once

class QWidget;

namespace WindowPlacement {

// Moves a window that has no saved frame to the middle of the primary screen's free area. A window
// larger than that area keeps its top-left corner on the screen, so its title bar stays reachable.
void centreOnPrimaryScreen(QWidget* window);

} // namespace WindowPlacement
