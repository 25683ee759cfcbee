# The window shell, dialogs and opener on GTK 3 and WebKitGTK 4.1 (Debian's
# libgtk-3-dev and libwebkit2gtk-4.1-dev). The single-instance socket needs only GLib's
# main context, which the toolkit shares once it is loaded.
pkg_check_modules(KESTRELON_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 gio-2.0)
target_link_libraries(kestrelon_gtk PUBLIC PkgConfig::KESTRELON_GTK)
pkg_check_modules(KESTRELON_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(kestrelon_posix PUBLIC PkgConfig::KESTRELON_GLIB ${CMAKE_DL_LIBS})
