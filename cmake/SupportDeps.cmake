# The support pieces that differ by system (src/support/posix, src/support/win32) and the
# libraries they need (the URL parser's IDNA, for one).
if(WIN32)
  # The system's IDNA conversion instead of ICU, which Windows does not always carry.
  get_target_property(KESTRELON_SUPPORT_FILES kestrelon_support SOURCES)
  list(FILTER KESTRELON_SUPPORT_FILES EXCLUDE REGEX "/url_domain\\.cpp$")
  set_target_properties(kestrelon_support PROPERTIES SOURCES "${KESTRELON_SUPPORT_FILES}")
  file(GLOB KESTRELON_SUPPORT_SYSTEM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/support/win32/*.cpp)
  target_sources(kestrelon_support PRIVATE ${KESTRELON_SUPPORT_SYSTEM_SOURCES})
  target_link_libraries(kestrelon_support PUBLIC normaliz bcrypt)
else()
  file(GLOB KESTRELON_SUPPORT_SYSTEM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/support/posix/*.cpp)
  target_sources(kestrelon_support PRIVATE ${KESTRELON_SUPPORT_SYSTEM_SOURCES})
  # ICU's UTS 46 processing turns international domain names into ASCII.
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
  target_link_libraries(kestrelon_support PUBLIC PkgConfig::ICU)
endif()
