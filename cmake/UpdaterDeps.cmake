# The updater: signature checks and zip packages in the core, the HTTP transport in
# the backend.
pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(kestrelon_core PUBLIC PkgConfig::GCRYPT PkgConfig::ZLIB)
if(KESTRELON_BACKEND STREQUAL "gtk")
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  target_link_libraries(kestrelon_backend PUBLIC PkgConfig::CURL)
endif()
