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
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/permissions_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/assets_test.cpp)
add_executable(kestrelon_win32_tests ${KESTRELON_WIN32_TESTS} ${KESTRELON_PORTABLE_TESTS}
  ${CMAKE_SOURCE_DIR}/src/platform/win32/kestrelon.rc)
target_include_directories(kestrelon_win32_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrelon_win32_tests PRIVATE kestrelon_core kestrelon_backend gtest gtest_main)
target_compile_definitions(kestrelon_win32_tests PRIVATE
  KESTRELON_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KESTRELON_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(kestrelon_win32_tests kestrelon)
gtest_discover_tests(kestrelon_win32_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS win32)
add_test(NAME win32.http COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/http.test.sh $<TARGET_FILE:kestrelon_win32_tests>)
set_tests_properties(win32.http PROPERTIES LABELS win32 TIMEOUT 120)

add_executable(hold_lock ${CMAKE_CURRENT_SOURCE_DIR}/win32/hold_lock.cpp)
target_link_options(hold_lock PRIVATE -municode)
add_test(NAME win32.installer_modes
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/installer_modes.test.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:hold_lock>
          ${CMAKE_CURRENT_SOURCE_DIR}/fakes/fake_engine.mjs)
set_tests_properties(win32.installer_modes PROPERTIES LABELS win32 TIMEOUT 180)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/win32/kestrelon.rc PROPERTIES COMPILE_FLAGS "-c 65001 -I ${CMAKE_SOURCE_DIR}")
add_test(NAME win32.system_dlls_only COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/system_dlls.test.sh $<TARGET_FILE:kestrelon>)
set_tests_properties(win32.system_dlls_only PROPERTIES LABELS win32)
