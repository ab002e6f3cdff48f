#pragma once
// Xlib defines `Status` as a macro for int, which would silently rewrite our
// own Status type. Include X11 through this file, after every project header.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#undef Status
