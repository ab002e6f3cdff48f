#pragma once
// Every X11 header the program uses, in one place; no other file includes an
// X header directly. Xlib defines `Status` as a macro for int, which would
// rewrite the core's quillo::Status wherever both are seen, so the macro is
// dropped here, once all X headers have been read while it still existed (an
// X header read after the drop would not compile). Include this after the
// project's own headers: X also defines None, Bool, True, False and Success
// as macros, which would rewrite those names in any header read later (gtest
// uses None).

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#undef Status
