#pragma once

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// An atom by its name, asked of the X server; XCB_ATOM_NONE when it cannot say, or (onlyIfExists) when no
// client has named it yet.
inline xcb_atom_t xAtom(xcb_connection_t* c, const char* name, bool onlyIfExists = false) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}
