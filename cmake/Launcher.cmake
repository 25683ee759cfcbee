# Linux: the executable is a small launcher linked with nothing but the C library, and
# everything else is the desktop module it opens from its own folder. A later launch
# hands its arguments over and ends before GTK, WebKit or the C++ runtime is loaded.
add_library(kestrelon_desktop MODULE src/app/main.cpp)
target_link_libraries(kestrelon_desktop PRIVATE kestrelon_core kestrelon_backend)
# Only the entry is exported; the static libraries' symbols stay inside.
target_link_options(kestrelon_desktop PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
set_target_properties(kestrelon_desktop PROPERTIES
  PREFIX "" OUTPUT_NAME kestrelon-desktop
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden)

add_executable(kestrelon
  src/platform/posix/launcher/launcher_main.cpp
  src/platform/posix/handover_client.cpp)
target_include_directories(kestrelon PRIVATE src)
# Linked as C: the C++ runtime is never loaded by a launch that only hands over.
target_compile_options(kestrelon PRIVATE -fno-exceptions)
set_target_properties(kestrelon PROPERTIES LINKER_LANGUAGE C RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(kestrelon PRIVATE ${CMAKE_DL_LIBS})
# The sanitizer build would otherwise name the C++ runtime it never calls.
target_link_options(kestrelon PRIVATE -Wl,--as-needed)
add_dependencies(kestrelon kestrelon_desktop)
