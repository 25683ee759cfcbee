# Windows: one executable, the entry and its resources in src/platform/win32/executable.
add_executable(kestrelon src/platform/win32/executable/main.cpp)
target_link_libraries(kestrelon PRIVATE kestrelon_core kestrelon_backend)
set_target_properties(kestrelon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# A GUI program: no console window.
target_link_options(kestrelon PRIVATE -mwindows -municode)
# Shipped stripped: the static C++ runtime and libraries bring about 6 MB of debug
# information that no user's machine can use.
target_link_options(kestrelon PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
# Version block, icon group 32512 and the common-controls manifest.
enable_language(RC)
target_sources(kestrelon PRIVATE src/platform/win32/executable/kestrelon.rc)
set_source_files_properties(src/platform/win32/executable/kestrelon.rc PROPERTIES COMPILE_FLAGS "-c 65001 -I ${CMAKE_SOURCE_DIR} -I ${CMAKE_BINARY_DIR}/generated"
  # The resource compiler's includes are not tracked: a new version must rebuild it.
  OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/generated/config/version_resource.h)
include(cmake/WindowsDelayLoad.cmake)
