# Chooses the platform folders built into the program. On Linux: what every
# session shares, and each display server's folder; the program picks the
# one of its session at run time (src/platform/session.hpp). A macOS folder
# joins here as src/platform/macos with the same interfaces.
if(APPLE)
  message(FATAL_ERROR "The macOS platform layer is not written yet")
endif()
set(QUILLO_PLATFORM_FOLDERS linux x11 wayland)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xtst xfixes xres)
pkg_check_modules(WAYLANDLIBS REQUIRED IMPORTED_TARGET wayland-client xkbcommon gtk-layer-shell-0)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
