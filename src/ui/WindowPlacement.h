#pragma once

class QScreen;
class QWidget;

namespace WindowPlacement {

// Moves a window that has no saved frame to the middle of a screen's free area (the primary screen's
// when none is given). A window larger than that area keeps its top-left corner on the screen, so its
// title bar stays reachable.
void centreOnScreen(QWidget* window, QScreen* screen = nullptr);

} // namespace WindowPlacement
