# The Linux tray: a StatusNotifierItem on GDBus with its menu over com.canonical.dbusmenu,
# and GtkStatusIcon for the XEmbed tray when no watcher is on the bus. GTK and GIO are
# the window shell's libraries already; nothing more is linked.
if(KESTRELON_BACKEND STREQUAL "gtk")
  if(KESTRELON_BUILD_TESTS)
    # Runs the real tray and menu handlers on a headless session bus for tests/e2e/tray_*.
    add_executable(tray_probe ${CMAKE_SOURCE_DIR}/tests/tray/tray_probe.cpp ${CMAKE_SOURCE_DIR}/tests/fakes/fake_platform.cpp)
    target_include_directories(tray_probe PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tray_probe PRIVATE kestrelon_core kestrelon_backend)
    set_target_properties(tray_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
endif()
