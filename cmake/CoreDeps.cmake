# Libraries and generated sources the core needs (embedded assets, the verifier).

# The shell's own content. Each file of shell/ is compressed with Brotli at its best
# quality, then the files and the icon's PNG become byte arrays of a generated source
# in the build folder (nothing generated is committed).
find_program(KESTRELON_BROTLI brotli REQUIRED)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  include(cmake/WindowsBrotli.cmake)  # built from Debian's source package
else()
  pkg_check_modules(KESTRELON_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
endif()
set(KESTRELON_SHELL_ASSETS index.html shell.css)
set(KESTRELON_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(KESTRELON_COMPRESSED_DIR ${KESTRELON_GENERATED_DIR}/shell)
set(KESTRELON_ICON_PNG ${CMAKE_SOURCE_DIR}/icons/icon.png)
set(KESTRELON_EMBEDDED_SOURCE ${KESTRELON_GENERATED_DIR}/embedded_content.cpp)
set(KESTRELON_EMBED_INPUTS ${KESTRELON_ICON_PNG} ${CMAKE_SOURCE_DIR}/cmake/EmbedContent.cmake)
foreach(name IN LISTS KESTRELON_SHELL_ASSETS)
  add_custom_command(
    OUTPUT ${KESTRELON_COMPRESSED_DIR}/${name}.br
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRELON_COMPRESSED_DIR}
    COMMAND ${KESTRELON_BROTLI} --quality=11 --force --no-copy-stat
            --output=${KESTRELON_COMPRESSED_DIR}/${name}.br ${CMAKE_SOURCE_DIR}/shell/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/shell/${name}
    COMMENT "Compressing shell/${name}")
  list(APPEND KESTRELON_EMBED_INPUTS ${KESTRELON_COMPRESSED_DIR}/${name}.br ${CMAKE_SOURCE_DIR}/shell/${name})
endforeach()
list(JOIN KESTRELON_SHELL_ASSETS "," KESTRELON_SHELL_ASSET_NAMES)
add_custom_command(
  OUTPUT ${KESTRELON_EMBEDDED_SOURCE}
  COMMAND ${CMAKE_COMMAND}
          -DOUTPUT=${KESTRELON_EMBEDDED_SOURCE}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/shell
          -DCOMPRESSED_DIR=${KESTRELON_COMPRESSED_DIR}
          -DASSET_NAMES=${KESTRELON_SHELL_ASSET_NAMES}
          -DICON=${KESTRELON_ICON_PNG}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedContent.cmake
  DEPENDS ${KESTRELON_EMBED_INPUTS}
  COMMENT "Embedding shell/ and the icon")
# Its own library, so the backend can reach the icon without depending on the core.
add_library(kestrelon_embedded STATIC ${KESTRELON_EMBEDDED_SOURCE})
target_link_libraries(kestrelon_embedded PUBLIC kestrelon_support)
target_link_libraries(kestrelon_core PUBLIC kestrelon_embedded PkgConfig::KESTRELON_BROTLIDEC)
# The configured release settings (cmake/Settings.cmake).
target_include_directories(kestrelon_core PRIVATE ${KESTRELON_GENERATED_DIR})
