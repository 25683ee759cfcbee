# The desktop profile's build settings: where the engine finds its catalog and the key it
# checks it with. A release build overrides both; the defaults suit development builds.
set(KESTRELON_PLACEHOLDER_ENGINE_CATALOG_URL
  "https://github.com/kestrelon/kestrelon-desktop/releases/latest/download/catalog.json")
set(KESTRELON_ENGINE_CATALOG_URL "${KESTRELON_PLACEHOLDER_ENGINE_CATALOG_URL}"
  CACHE STRING "HTTPS address of catalog.json published with the latest release (on the update manifests' host)")
# Line feeds may be given as real line feeds or as the two characters \n (easier on a
# -D command line); both give the same key.
set(KESTRELON_PLACEHOLDER_ENGINE_PUBLIC_KEY_PEM
  "-----BEGIN PUBLIC KEY-----\\nMCowBQYDK2VwAyEAZYR4mkdPqLfHKol9KVZs8pztQGTMczOF7miqmsZliWU=\\n-----END PUBLIC KEY-----\\n")
set(KESTRELON_ENGINE_PUBLIC_KEY_PEM "${KESTRELON_PLACEHOLDER_ENGINE_PUBLIC_KEY_PEM}"
  CACHE STRING "Ed25519 public key (PEM) the engine checks its catalog with")

if(NOT KESTRELON_ENGINE_CATALOG_URL MATCHES "^https://.*/releases/latest/download/catalog\\.json$")
  message(FATAL_ERROR "KESTRELON_ENGINE_CATALOG_URL must be an https address ending in /releases/latest/download/catalog.json")
endif()
string(REPLACE "\\n" "\n" KESTRELON_ENGINE_PUBLIC_KEY_TEXT "${KESTRELON_ENGINE_PUBLIC_KEY_PEM}")
# An Ed25519 SubjectPublicKeyInfo is 44 bytes: 60 Base64 characters with a fixed prefix.
if(NOT KESTRELON_ENGINE_PUBLIC_KEY_TEXT MATCHES "^-----BEGIN PUBLIC KEY-----\n(MCowBQYDK2VwAyEA[A-Za-z0-9+/]+=)\n-----END PUBLIC KEY-----\n$")
  message(FATAL_ERROR "KESTRELON_ENGINE_PUBLIC_KEY_PEM must be one Ed25519 PEM public-key block ending in a line feed")
endif()
string(LENGTH "${CMAKE_MATCH_1}" KESTRELON_ENGINE_PUBLIC_KEY_BASE64_LENGTH)
if(NOT KESTRELON_ENGINE_PUBLIC_KEY_BASE64_LENGTH EQUAL 60)
  message(FATAL_ERROR "KESTRELON_ENGINE_PUBLIC_KEY_PEM must hold 60 Base64 characters (an Ed25519 key)")
endif()
if(KESTRELON_ENGINE_CATALOG_URL MATCHES "\\)kestrelon\"" OR KESTRELON_ENGINE_PUBLIC_KEY_TEXT MATCHES "\\)kestrelon\"")
  message(FATAL_ERROR "the engine settings must not contain the text )kestrelon\"")
endif()
# The address goes into the profile as a JSON string: printable ASCII only, so that
# escaping quotes and backslashes is all it takes.
if(NOT KESTRELON_ENGINE_CATALOG_URL MATCHES "^[!-~]+$")
  message(FATAL_ERROR "KESTRELON_ENGINE_CATALOG_URL must be printable ASCII without spaces")
endif()

# The desktop profile, exactly as the engine gets it, made here once for every program
# that starts the engine (the Linux launcher's installer modes run before any JSON
# writer is loaded). The layout is fixed: the engine may read it with a line-oriented
# parser.
function(kestrelon_json_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()
kestrelon_json_string(KESTRELON_PROFILE_CATALOG "${KESTRELON_ENGINE_CATALOG_URL}")
kestrelon_json_string(KESTRELON_PROFILE_PUBLIC_KEY "${KESTRELON_ENGINE_PUBLIC_KEY_TEXT}")
set(KESTRELON_DESKTOP_PROFILE "{\n  \"catalog\": ${KESTRELON_PROFILE_CATALOG},\n  \"publicKey\": ${KESTRELON_PROFILE_PUBLIC_KEY},\n  \"channel\": \"stable\",\n  \"updater\": true\n}\n")

set(KESTRELON_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${KESTRELON_GENERATED_DIR}/engine/engine_settings.h @ONLY CONTENT [[
#pragma once
// Generated from cmake/EngineSettings.cmake; set the cache variables, not this file.

namespace kestrelon::engine_settings {

// The desktop profile the engine is given (KESTRELON_DESKTOP_PROFILE), with the catalog's
// address and the key the engine checks it with.
inline constexpr const char desktop_profile[] = R"kestrelon(@KESTRELON_DESKTOP_PROFILE@)kestrelon";

}  // namespace kestrelon::engine_settings
]])
# Public: the installer modes' tests and the Linux launcher run the engine from it too.
target_include_directories(kestrelon_core PUBLIC ${KESTRELON_GENERATED_DIR})

