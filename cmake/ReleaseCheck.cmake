# Says which release settings still hold their placeholders (cmake/Settings.cmake,
# cmake/EngineSettings.cmake). A build with them cannot be updated by a real release nor
# check a real catalog, so a release preset refuses it, a test build says it is one, and
# any other build warns.
option(KESTRELON_REQUIRE_RELEASE_SETTINGS "Refuse the placeholder endpoints and keys (release presets)" OFF)
option(KESTRELON_TEST_BUILD "A build for the tests: the placeholder endpoints and keys are expected" OFF)

set(KESTRELON_PLACEHOLDERS_IN_USE "")
foreach(setting UPDATE_ENDPOINT_RELEASE UPDATE_ENDPOINT_PROXY UPDATER_PUBKEY ENGINE_CATALOG_URL)
  if(DEFINED KESTRELON_PLACEHOLDER_${setting} AND KESTRELON_${setting} STREQUAL KESTRELON_PLACEHOLDER_${setting})
    list(APPEND KESTRELON_PLACEHOLDERS_IN_USE KESTRELON_${setting})
  endif()
endforeach()
if(DEFINED KESTRELON_PLACEHOLDER_ENGINE_PUBLIC_KEY_PEM)
  # Either way of writing the line feeds gives the same key.
  string(REPLACE "\\n" "\n" placeholder_key "${KESTRELON_PLACEHOLDER_ENGINE_PUBLIC_KEY_PEM}")
  if(KESTRELON_ENGINE_PUBLIC_KEY_TEXT STREQUAL placeholder_key)
    list(APPEND KESTRELON_PLACEHOLDERS_IN_USE KESTRELON_ENGINE_PUBLIC_KEY_PEM)
  endif()
endif()

# scripts/package.sh reads this to label what it makes.
list(JOIN KESTRELON_PLACEHOLDERS_IN_USE "\n" placeholder_lines)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/placeholder-settings.txt CONTENT "${placeholder_lines}")
if(KESTRELON_PLACEHOLDERS_IN_USE)
  list(JOIN KESTRELON_PLACEHOLDERS_IN_USE ", " placeholder_list)
  if(KESTRELON_REQUIRE_RELEASE_SETTINGS)
    message(FATAL_ERROR "A release build must set its own ${placeholder_list}: "
      "the placeholders belong to no real release (docs/release-settings.md)")
  elseif(KESTRELON_TEST_BUILD)
    message(STATUS "Test build: placeholder release settings (${placeholder_list})")
  else()
    message(WARNING "This build uses the placeholder ${placeholder_list}: "
      "not for release, it cannot be updated by a real release (docs/release-settings.md)")
  endif()
endif()
