#pragma once

// The side of a selection the AI action rail takes, or the corner of its tab inside the selection.
enum class AIActionRailCorner { trailing, leading };
