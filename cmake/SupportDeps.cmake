# Libraries the shared support pieces need (the URL parser's IDNA, for one).
# ICU's UTS 46 processing turns international domain names into ASCII.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(kestrelon_support PUBLIC PkgConfig::ICU)
