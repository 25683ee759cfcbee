# The Windows test binary, run under Wine: the portable core tests plus the Win32
# backend's own. GoogleTest is built from the sources Debian ships.
include(GoogleTest)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB KESTRELON_WIN32_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*_test.cpp)
# Core tests that need no POSIX process or engine of their own.
set(KESTRELON_PORTABLE_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/support_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/url_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/json_scan_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/permissions_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/assets_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/install_link_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/launch_arguments_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/navigation_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/bridge_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/navigation_decision_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/page_recovery_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/quit_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/tray_menu_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/workers_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/update_semver_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/update_manifest_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/config_shell_config_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/config_shell_files_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/engine_channel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/hand_over_message_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/webview2_runtime_lookup_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fakes/fake_platform.cpp)
add_executable(kestrelon_win32_tests ${KESTRELON_WIN32_TESTS} ${KESTRELON_PORTABLE_TESTS}
  ${CMAKE_SOURCE_DIR}/src/platform/win32/executable/kestrelon.rc)
target_include_directories(kestrelon_win32_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrelon_win32_tests PRIVATE kestrelon_core kestrelon_backend gtest gtest_main)
target_compile_definitions(kestrelon_win32_tests PRIVATE
  KESTRELON_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KESTRELON_BINARY_DIR="${CMAKE_BINARY_DIR}"
  KESTRELON_FAKE_ENGINE="${CMAKE_CURRENT_SOURCE_DIR}/fakes/fake_engine.mjs")
add_dependencies(kestrelon_win32_tests kestrelon)
gtest_discover_tests(kestrelon_win32_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS win32)
# Tests that replace the global allocation functions, apart from the others.
file(GLOB KESTRELON_WIN32_ALLOC_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/alloc/*_test.cpp)
add_executable(kestrelon_win32_alloc_tests ${KESTRELON_WIN32_ALLOC_TESTS})
target_include_directories(kestrelon_win32_alloc_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrelon_win32_alloc_tests PRIVATE kestrelon_core kestrelon_backend gtest gtest_main)
add_test(NAME win32.http COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/http.test.sh
  $<TARGET_FILE:kestrelon_win32_tests> $<TARGET_FILE:kestrelon_win32_alloc_tests>)
set_tests_properties(win32.http PROPERTIES LABELS win32 TIMEOUT 120)

add_test(NAME win32.lock_file_as_user COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/lock_file_as_user.test.sh
  $<TARGET_FILE:kestrelon_win32_tests>)
set_tests_properties(win32.lock_file_as_user PROPERTIES LABELS win32 TIMEOUT 180)

add_executable(hold_lock ${CMAKE_CURRENT_SOURCE_DIR}/win32/hold_lock.cpp)
target_link_options(hold_lock PRIVATE -municode)
add_executable(late_reader ${CMAKE_CURRENT_SOURCE_DIR}/win32/late_reader.cpp)
target_link_options(late_reader PRIVATE -municode)
add_dependencies(kestrelon_win32_tests late_reader)
add_executable(stdin_dacl ${CMAKE_CURRENT_SOURCE_DIR}/win32/stdin_dacl.cpp)
target_link_options(stdin_dacl PRIVATE -municode)
target_link_libraries(stdin_dacl PRIVATE advapi32)
add_dependencies(kestrelon_win32_tests stdin_dacl)
add_test(NAME win32.installer_modes
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/installer_modes.test.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:hold_lock>
          ${CMAKE_CURRENT_SOURCE_DIR}/fakes/fake_engine.mjs)
# Both start whole desktop instances (the installer modes through their "--quit"
# hand-over process), and one Wine prefix is one user's session: run together, one
# test's launch would hand over to the other's shell.
set_tests_properties(win32.installer_modes PROPERTIES LABELS win32 TIMEOUT 180 RESOURCE_LOCK wine_desktop_instance)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/win32/executable/kestrelon.rc PROPERTIES COMPILE_FLAGS "-c 65001 -I ${CMAKE_SOURCE_DIR} -I ${CMAKE_BINARY_DIR}/generated"
  OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/generated/config/version_resource.h)
# A release build ships stripped and at most 4 MB (4,000,000 bytes); other builds keep
# their debug information and are checked for their imports alone.
# A later launch that finds the shell's pipe served by a process it cannot identify.
add_executable(foreign_pipe_server ${CMAKE_CURRENT_SOURCE_DIR}/win32/foreign_pipe_server.cpp)
target_include_directories(foreign_pipe_server PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_options(foreign_pipe_server PRIVATE -municode)
target_link_libraries(foreign_pipe_server PRIVATE advapi32)
add_test(NAME win32.hand_over_refused
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/hand_over_refused.test.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:foreign_pipe_server>)
set_tests_properties(win32.hand_over_refused PROPERTIES LABELS win32 TIMEOUT 120 RESOURCE_LOCK wine_desktop_instance)
add_test(NAME win32.release_executable COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/release_executable.test.sh
  $<TARGET_FILE:kestrelon> $<$<CONFIG:Release,MinSizeRel>:4000000>)
set_tests_properties(win32.release_executable PROPERTIES LABELS win32)
add_test(NAME win32.startup_without_webview
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/startup_without_webview.test.sh ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fakes/fake_engine.mjs)
# wine_input: the tests that drive Wine's windows with xdotool. One Wine prefix has one
# input desktop, so two of them at once take the keyboard and the pointer from each other.
set_tests_properties(win32.startup_without_webview PROPERTIES LABELS win32 TIMEOUT 150
  RESOURCE_LOCK "wine_desktop_instance;wine_input")

# The tray on a Wine desktop with a taskbar, driven with the mouse and the keyboard.
add_executable(tray_probe ${CMAKE_CURRENT_SOURCE_DIR}/win32/tray_probe.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fakes/fake_platform.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/win32/executable/kestrelon.rc)
target_include_directories(tray_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tray_probe PRIVATE kestrelon_core kestrelon_backend)
target_link_options(tray_probe PRIVATE -mwindows)
add_executable(tray_poke ${CMAKE_CURRENT_SOURCE_DIR}/win32/tray_poke.cpp)
target_include_directories(tray_poke PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tray_poke PRIVATE shell32 user32)
target_link_options(tray_poke PRIVATE -mwindows -municode)
add_test(NAME win32.tray COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/tray.test.sh $<TARGET_FILE:tray_probe> $<TARGET_FILE:tray_poke>)
# The scale test changes the prefix's display scale, which the tray's pixel checks see.
# The time allows for the probe started three times (tray.test.sh).
set_tests_properties(win32.tray PROPERTIES LABELS win32 TIMEOUT 180 RESOURCE_LOCK "wine_input;wine_display_scale")
add_test(NAME win32.resources COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/resources.test.sh $<TARGET_FILE:kestrelon>)
set_tests_properties(win32.resources PROPERTIES LABELS win32)

# The waiting question box of the update prompt, answered with the keyboard, and the
# Windows shell starting the installer (a recorder, and a real Windows Installer package
# made with wixl) and the browser (the recorder again).
add_executable(record_arguments ${CMAKE_CURRENT_SOURCE_DIR}/win32/record_arguments.cpp)
target_link_options(record_arguments PRIVATE -mwindows -municode)
add_executable(update_probe ${CMAKE_CURRENT_SOURCE_DIR}/win32/update_probe.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fakes/fake_platform.cpp)
target_include_directories(update_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(update_probe PRIVATE kestrelon_core kestrelon_backend)
add_executable(opener_probe ${CMAKE_CURRENT_SOURCE_DIR}/win32/opener_probe.cpp)
target_link_libraries(opener_probe PRIVATE kestrelon_backend)
add_test(NAME win32.update_prompt
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/update_prompt.test.sh $<TARGET_FILE:update_probe>
          $<TARGET_FILE:record_arguments> $<TARGET_FILE:opener_probe>)
# It points the prefix's http handler at the recorder for a moment.
set_tests_properties(win32.update_prompt PROPERTIES LABELS win32 TIMEOUT 240
  RESOURCE_LOCK "wine_input;wine_http_handler")

# The stand-in WebView2 runtime, a test double (standin_webview2/README.md): the
# runtime's client library, built from the shell's own declarations. It stays in the
# tests' folder; the installation layout never holds it.
add_library(standin_webview2 SHARED
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/standin_webview2/standin_objects.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/standin_webview2/standin_runtime.cpp)
target_include_directories(standin_webview2 PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(standin_webview2 PRIVATE nlohmann_json::nlohmann_json ole32 user32 gdi32)
set_target_properties(standin_webview2 PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standin-webview2)
add_dependencies(kestrelon_win32_tests standin_webview2)
add_executable(record_open ${CMAKE_CURRENT_SOURCE_DIR}/win32/record_open.cpp)
target_link_options(record_open PRIVATE -municode -mwindows)
add_executable(window_probe ${CMAKE_CURRENT_SOURCE_DIR}/win32/window_probe.cpp)
target_link_options(window_probe PRIVATE -municode)
add_executable(early_launch ${CMAKE_CURRENT_SOURCE_DIR}/win32/early_launch.cpp)
target_include_directories(early_launch PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(early_launch PRIVATE kestrelon_backend)
target_link_options(early_launch PRIVATE -municode)
# The whole window path of the real shell and node.exe against the stand-in runtime. They
# answer Wine's boxes and point the prefix's http handler at a recorder, as the update
# prompt's test does.
foreach(name window failures dpi startup engine_stopped early_hand_over edges session_end)
  add_test(NAME win32.webview_${name}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/webview_${name}.test.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/fakes/fake_engine.mjs ${CMAKE_SOURCE_DIR})
  set_tests_properties(win32.webview_${name} PROPERTIES LABELS win32 TIMEOUT 240 RESOURCE_LOCK "wine_desktop_instance;wine_input;wine_http_handler")
endforeach()
set_tests_properties(win32.webview_dpi PROPERTIES
  RESOURCE_LOCK "wine_desktop_instance;wine_input;wine_http_handler;wine_display_scale")

# Two detached threads in a row, many times, on busy cores: none is lost with the threads
# the shell starts its workers on (winpthreads' detached std::thread loses some).
add_executable(detached_threads ${CMAKE_CURRENT_SOURCE_DIR}/win32/detached_threads.cpp)
target_link_libraries(detached_threads PRIVATE kestrelon_backend)
add_test(NAME win32.detached_threads
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/detached_threads.test.sh $<TARGET_FILE:detached_threads>)
# Alone: it keeps every core busy for a few seconds, which the tests that drive windows
# with the keyboard must not share.
set_tests_properties(win32.detached_threads PROPERTIES LABELS win32 TIMEOUT 180 RUN_SERIAL TRUE)
