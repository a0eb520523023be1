#pragma once

#include <QByteArray>
#include <xcb/xcb.h>

// Opens a connection to the default X display and finds its default screen. Answers false (and leaves
// nothing open) when there is no usable display.
bool openXcbDisplay(xcb_connection_t*& connection, xcb_screen_t*& screen);

// The atom of this name on the connection (made when missing); XCB_ATOM_NONE when the server did not answer.
xcb_atom_t internAtom(xcb_connection_t* c, const QByteArray& name);
