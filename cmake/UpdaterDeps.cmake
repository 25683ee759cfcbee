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
  # Only the header: posix/http_curl.cpp opens libcurl on the first request, which
  # keeps it and its TLS, LDAP and SSH libraries out of every start.
  pkg_check_modules(CURL REQUIRED libcurl)
  target_include_directories(kestrelon_posix PRIVATE ${CURL_INCLUDE_DIRS})
  target_compile_options(kestrelon_posix PRIVATE ${CURL_CFLAGS_OTHER})
  target_link_libraries(kestrelon_posix PRIVATE ${CMAKE_DL_LIBS})
endif()
