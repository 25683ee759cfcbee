# The default window icon: on Linux the backend decodes the embedded icons/icon.png
# with gdk-pixbuf at the toolkit's standard icon size (Windows reads its resources).
if(KESTRELON_BACKEND STREQUAL "gtk")
  pkg_check_modules(KESTRELON_ICON_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 gdk-pixbuf-2.0)
  target_link_libraries(kestrelon_gtk PRIVATE kestrelon_embedded PkgConfig::KESTRELON_ICON_GTK)
endif()
