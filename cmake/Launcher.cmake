# Linux: the executable is a small launcher linked with nothing but the C library. A
# later launch hands its arguments over and ends before GTK, WebKit or the C++ runtime is
# loaded; every other launch opens the desktop module beside it (the core and the POSIX
# pieces, GLib at most), which opens the GTK module (GTK and WebKit) only for a start
# that shows something, once that start's engine is on its way.
#
# One folder each: src/platform/posix/launcher, src/platform/posix/desktop_module and
# src/platform/gtk/module hold what only that binary has, its entry among it.
file(GLOB KESTRELON_DESKTOP_MODULE_SOURCES CONFIGURE_DEPENDS src/platform/posix/desktop_module/*.cpp)
add_library(kestrelon_desktop MODULE ${KESTRELON_DESKTOP_MODULE_SOURCES})
target_link_libraries(kestrelon_desktop PRIVATE kestrelon_core kestrelon_posix)
file(GLOB KESTRELON_GTK_MODULE_SOURCES CONFIGURE_DEPENDS src/platform/gtk/module/*.cpp)
add_library(kestrelon_gtk_module MODULE ${KESTRELON_GTK_MODULE_SOURCES})
target_link_libraries(kestrelon_gtk_module PRIVATE kestrelon_gtk)
foreach(module kestrelon_desktop kestrelon_gtk_module)
  # Only the entry is exported; the static libraries' symbols stay inside.
  target_link_options(${module} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  set_target_properties(${module} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden)
endforeach()
set_target_properties(kestrelon_desktop PROPERTIES OUTPUT_NAME kestrelon-desktop)
set_target_properties(kestrelon_gtk_module PROPERTIES OUTPUT_NAME kestrelon-gtk)
# The desktop module must not name the toolkit: what it needs is loaded with it.
target_link_options(kestrelon_desktop PRIVATE -Wl,--as-needed)
add_dependencies(kestrelon_desktop kestrelon_gtk_module)

# Besides the hand-over, the installer modes run here (launcher/installer_system.cpp),
# with the engine's description and the error texts of the core, none of which needs
# more than the C library.
set(KESTRELON_LAUNCHER_INSTALLER_SOURCES
  src/platform/posix/launcher/installer_system.cpp
  src/platform/posix/exclusive_lock.cpp
  src/support/posix/os_error_text.cpp)
add_executable(kestrelon
  src/platform/posix/launcher/launcher_main.cpp
  src/platform/posix/hand_over_client.cpp
  src/platform/hand_over_frame.cpp
  ${KESTRELON_LAUNCHER_INSTALLER_SOURCES})
target_include_directories(kestrelon PRIVATE src ${KESTRELON_GENERATED_DIR})
target_compile_definitions(kestrelon PRIVATE $<TARGET_PROPERTY:kestrelon_support,INTERFACE_COMPILE_DEFINITIONS>)
# Linked as C: the C++ runtime is never loaded by a launch that only hands over.
target_compile_options(kestrelon PRIVATE -fno-exceptions)
set_target_properties(kestrelon PROPERTIES LINKER_LANGUAGE C RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(kestrelon PRIVATE ${CMAKE_DL_LIBS})
# The sanitizer build would otherwise name the C++ runtime it never calls.
target_link_options(kestrelon PRIVATE -Wl,--as-needed)
add_dependencies(kestrelon kestrelon_desktop)
