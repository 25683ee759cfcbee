# The platform backend, chosen at build time. Each area adds its libraries in its own
# file, so the pieces can grow apart.
#
# On Linux the backend is two libraries: kestrelon_posix (processes, locks, folders, the
# single-instance socket: GLib at most) and kestrelon_gtk (everything on screen: GTK,
# WebKit). They end up in two modules, so a launch that shows nothing never loads the
# toolkit (cmake/Launcher.cmake). kestrelon_backend names both, for the tests.
# What both backends share (src/platform/*.cpp) goes into the one that shows nothing.
file(GLOB KESTRELON_PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
if(KESTRELON_BACKEND STREQUAL "gtk")
  file(GLOB KESTRELON_POSIX_SOURCES CONFIGURE_DEPENDS src/platform/posix/*.cpp ${KESTRELON_PLATFORM_SOURCES})
  add_library(kestrelon_posix STATIC ${KESTRELON_POSIX_SOURCES})
  target_link_libraries(kestrelon_posix PUBLIC kestrelon_support)
  file(GLOB KESTRELON_GTK_SOURCES CONFIGURE_DEPENDS src/platform/gtk/*.cpp)
  add_library(kestrelon_gtk STATIC ${KESTRELON_GTK_SOURCES})
  target_link_libraries(kestrelon_gtk PUBLIC kestrelon_posix kestrelon_window)
  add_library(kestrelon_backend INTERFACE)
  target_link_libraries(kestrelon_backend INTERFACE kestrelon_gtk kestrelon_posix)
  # Every program built on both, the tests' among them, decodes the icon itself, as the
  # GTK module does; the desktop module asks the GTK module for it instead.
  target_sources(kestrelon_backend INTERFACE ${CMAKE_SOURCE_DIR}/src/platform/gtk/module/default_icon.cpp)
else()
  file(GLOB KESTRELON_BACKEND_SOURCES CONFIGURE_DEPENDS src/platform/win32/*.cpp)
  add_library(kestrelon_backend STATIC ${KESTRELON_BACKEND_SOURCES} ${KESTRELON_PLATFORM_SOURCES})
  target_link_libraries(kestrelon_backend PUBLIC kestrelon_support kestrelon_window)
endif()
# What the core must know of the system, the shell's own origin among it.
include(cmake/SystemTraits.cmake)
target_compile_definitions(kestrelon_support PUBLIC ${KESTRELON_SYSTEM_DEFINITIONS})
if(WIN32)
  target_link_libraries(kestrelon_backend PUBLIC ${KESTRELON_WIN32_LIBRARIES})
endif()
if(KESTRELON_BACKEND STREQUAL "gtk")
  include(cmake/GtkDeps.cmake OPTIONAL)    # window shell, dialogs, opener
endif()
include(cmake/UpdaterDeps.cmake OPTIONAL)  # HTTP transport, signature checks
include(cmake/EngineSettings.cmake OPTIONAL)  # desktop profile build settings
include(cmake/IconDeps.cmake OPTIONAL)    # default window icon
