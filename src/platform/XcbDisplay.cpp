/*
 * Opens the X connection, picks its default screen and resolves atom names.
 */
#include "platform/XcbDisplay.h"

#include <cstdlib>

bool openXcbDisplay(xcb_connection_t*& connection, xcb_screen_t*& screen) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through an error state on the object it returns, so a failed
    // connection still has to be disconnected.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The default screen comes as an index but the roots only as an iterator: index 1 takes one
    // step. Running out of roots counts as failure.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return false;
    }
    connection = c;
    screen = it.data;
    return true;
}

xcb_atom_t internAtom(xcb_connection_t* c, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}
