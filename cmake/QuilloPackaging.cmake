# What gets installed, and the .deb made from it.
#
# Components: "program" (bin/quillo) and "desktop" (the desktop entry, the
# icons in the hicolor sizes, the copyright). The update packages of
# scripts/make-package.sh hold both; scripts/install.sh installs them per user.

set(QUILLO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# Debian orders "1.3.0~beta.1" below "1.3.0" as semantic versioning orders
# "1.3.0-beta.1".
string(REPLACE "-" "~" QUILLO_DEBIAN_VERSION "${QUILLO_VERSION}")
# GTK names the windows' class after the program: WM_CLASS is
# ("quillo", "Quillo"), and desktops match StartupWMClass to its class.
set(QUILLO_WM_CLASS "Quillo")

# The entry installed beside the program finds it through PATH; the per-user
# install writes its own with the absolute path (scripts/install.sh).
set(QUILLO_DESKTOP_EXEC "quillo")
configure_file(${QUILLO_PACKAGING_DIR}/quillo.desktop.in
               ${CMAKE_BINARY_DIR}/packaging/${QUILLO_BUNDLE_ID}.desktop @ONLY)

install(TARGETS quillo RUNTIME DESTINATION bin COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${QUILLO_BUNDLE_ID}.desktop
        DESTINATION share/applications COMPONENT desktop)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${QUILLO_PACKAGING_DIR}/icons/app.quillo.desktop-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${QUILLO_BUNDLE_ID}.png
          COMPONENT desktop)
endforeach()
install(FILES ${QUILLO_PACKAGING_DIR}/icons/app.quillo.desktop.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${QUILLO_BUNDLE_ID}.svg
        COMPONENT desktop)
install(FILES ${QUILLO_PACKAGING_DIR}/copyright DESTINATION share/doc/quillo COMPONENT desktop)
# Debian wants a changelog beside the copyright, compressed without a time
# stamp so that the same sources give the same file.
find_program(GZIP gzip REQUIRED)
string(TIMESTAMP QUILLO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/changelog
     "quillo (${QUILLO_DEBIAN_VERSION}) unstable; urgency=medium\n\n  * Release ${QUILLO_VERSION}.\n\n"
     " -- The Quillo developers <support@quillo.app>  ${QUILLO_CHANGELOG_DATE}\n")
execute_process(COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/quillo COMPONENT desktop)

# The .deb: `cpack -G DEB` in the build directory (or `cpack --config
# <build>/CPackConfig.cmake`). Dependencies come from the binary through
# dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillo)
set(CPACK_PACKAGE_VERSION "${QUILLO_DEBIAN_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Quillo developers")
set(CPACK_PACKAGE_CONTACT "The Quillo developers <support@quillo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite selected text anywhere with a language model")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Select text in any application and press a shortcut: Quillo sends one of\n your saved prompts with the text to a language model, shows the answer as\n it streams in, and pastes it back where the text came from.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillo.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The pages' texts carry emoji; without a colour emoji font they show as boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
