# Libraries the shared support pieces need (the URL parser's IDNA, for one).
if(WIN32)
  # The system's IDNA conversion instead of ICU, which Windows does not always carry.
  get_target_property(KESTRELON_SUPPORT_FILES kestrelon_support SOURCES)
  list(FILTER KESTRELON_SUPPORT_FILES EXCLUDE REGEX "/url_domain\\.cpp$")
  set_target_properties(kestrelon_support PROPERTIES SOURCES "${KESTRELON_SUPPORT_FILES}")
  target_sources(kestrelon_support PRIVATE ${CMAKE_SOURCE_DIR}/src/support/win32/url_domain_idn.cpp)
  target_link_libraries(kestrelon_support PUBLIC normaliz)
else()
  # ICU's UTS 46 processing turns international domain names into ASCII.
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
  target_link_libraries(kestrelon_support PUBLIC PkgConfig::ICU)
endif()
