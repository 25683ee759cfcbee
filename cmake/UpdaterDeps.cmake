# The updater: signature checks and zip packages in the core, the HTTP transport in
# the backend.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The static archives of Debian's mingw packages: the executable needs only system DLLs.
  set(KESTRELON_MINGW_LIB /usr/${KESTRELON_MINGW_PREFIX}/lib)
  target_link_libraries(kestrelon_core PUBLIC
    ${KESTRELON_MINGW_LIB}/libgcrypt.a ${KESTRELON_MINGW_LIB}/libgpg-error.a ${KESTRELON_MINGW_LIB}/libz.a ws2_32)
else()
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  target_link_libraries(kestrelon_core PUBLIC PkgConfig::GCRYPT PkgConfig::ZLIB)
endif()
if(KESTRELON_BACKEND STREQUAL "gtk")
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  target_link_libraries(kestrelon_backend PUBLIC PkgConfig::CURL)
endif()
