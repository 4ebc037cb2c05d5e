// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X atom of a name, for the benches that watch windows through xcb.
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace benchchild {

// The atom named name; XCB_ATOM_NONE when the server gave none.
inline xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

} // namespace benchchild
