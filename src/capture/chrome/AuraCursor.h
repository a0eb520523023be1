#pragma once

#include <QCursor>

class QPainter;

// The animated arrow cursor of the intelligent-capture overlay: an accent-gradient arrow with a
// moving shimmer and two twinkling four-point stars. The frames are drawn once per process (36 per
// set, one when motion is reduced) and only looked up per tick.
inline constexpr int auraCursorFrameCount = 36;

// Builds the normal and pressed frame sets if they are not built yet.
void prepareAuraCursorFrames();
// The current frame of the normal or pressed set (builds the frames first when needed).
QCursor auraCursor(bool pressed);
// The global frame counter the overlay advances on its 1/30 s cursor timer.
int& auraCursorFrameIndex();
// The number of frames per set that were built (0 before the first build).
int auraCursorBuiltFrameCount();
// Draws one frame into a 32 × 32 point area (y growing down) at a scale and a phase in 0…1.
void drawAuraCursorFrame(QPainter& painter, double scale, double phase);
// The second star shows only where sin(2π(phase + 0.35)) is above 0.02.
bool auraCursorShowsSecondStar(double phase);
