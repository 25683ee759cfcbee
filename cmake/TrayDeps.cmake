# The Linux tray: StatusNotifierItem through libayatana-appindicator3 (it falls back to
# the XEmbed tray by itself when no watcher is on the bus).
if(KESTRELON_BACKEND STREQUAL "gtk")
  pkg_check_modules(KESTRELON_APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
  target_link_libraries(kestrelon_backend PUBLIC PkgConfig::KESTRELON_APPINDICATOR)

  if(KESTRELON_BUILD_TESTS)
    # Runs the real tray and menu handlers on a headless session bus for tests/e2e/tray_*.
    add_executable(tray_probe ${CMAKE_SOURCE_DIR}/tests/tray/tray_probe.cpp ${CMAKE_SOURCE_DIR}/tests/fakes/fake_platform.cpp)
    target_include_directories(tray_probe PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tray_probe PRIVATE kestrelon_core kestrelon_backend)
    set_target_properties(tray_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
endif()
