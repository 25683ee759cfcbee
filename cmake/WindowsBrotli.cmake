# Brotli's decoder for the Windows build, compiled from the upstream sources of Debian's
# package (scripts/setup-extra.sh fetches them into build/windows-deps/).
file(GLOB KESTRELON_BROTLI_SOURCE_DIR ${CMAKE_SOURCE_DIR}/build/windows-deps/brotli-*)
if(NOT KESTRELON_BROTLI_SOURCE_DIR)
  message(FATAL_ERROR "brotli sources missing: run scripts/setup.sh windows")
endif()
file(GLOB KESTRELON_BROTLI_SOURCES ${KESTRELON_BROTLI_SOURCE_DIR}/c/common/*.c ${KESTRELON_BROTLI_SOURCE_DIR}/c/dec/*.c)
add_library(kestrelon_brotlidec STATIC ${KESTRELON_BROTLI_SOURCES})
target_include_directories(kestrelon_brotlidec SYSTEM PUBLIC ${KESTRELON_BROTLI_SOURCE_DIR}/c/include)
target_compile_options(kestrelon_brotlidec PRIVATE -w)  # third-party code: its warnings are not ours
add_library(PkgConfig::KESTRELON_BROTLIDEC ALIAS kestrelon_brotlidec)
