#pragma once

// How a scrolling capture advances: the user scrolls, or the program scrolls for them.
enum class ScrollingCaptureStartMode { manual, automatic };
