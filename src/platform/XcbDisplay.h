#pragma once

#include <xcb/xcb.h>

// Opens a connection to the default X display and finds its default screen. Answers false (and leaves
// nothing open) when there is no usable display.
bool openXcbDisplay(xcb_connection_t*& connection, xcb_screen_t*& screen);
