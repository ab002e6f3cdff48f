#pragma once
// Every X11 header this folder uses, in one place. Xlib defines `Status` as
// a macro, which would rewrite the core's quillo::Status wherever both are
// seen; all X headers are therefore read first, here, and the macro is
// dropped. Include this before any header of this project (a test includes
// gtest first: Xlib also defines `None`, which gtest uses as a name).

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#undef Status
