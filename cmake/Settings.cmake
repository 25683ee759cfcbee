# Build settings a release build sets for itself (see docs/release-settings.md).
# Filled in by the configuration pieces; kept in one place so a release engineer
# finds every knob here.

# The updater's manifest addresses, tried in this order: the release host, then the
# download proxy in front of the same release host (for networks that cannot reach it).
set(KESTRELON_UPDATE_ENDPOINT_RELEASE
  "https://github.com/kestrelon/kestrelon-desktop/releases/latest/download/latest.json"
  CACHE STRING "Update manifest on the release host (…/releases/latest/download/latest.json)")
set(KESTRELON_UPDATE_ENDPOINT_PROXY
  "https://download-proxy.kestrelon.example/https://github.com/kestrelon/kestrelon-desktop/releases/latest/download/latest-cn.json"
  CACHE STRING "Update manifest through the download proxy: its prefix, then the full release-host address of latest-cn.json")
# Base64 of the two-line minisign public-key file. The default is a development key
# whose secret half was not kept: a release build must set its own.
set(KESTRELON_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDY5MDdCMDU1NDkyQkRERUEKUldUcTNTdEpWYkFIYWJLTnU5VnNXNnQyTzJEcDUrV2VNdkxRdy9TYWVDbkhVSDFSMjg5QkJVR28K"
  CACHE STRING "Updater public key: Base64 of the minisign .pub file (152 characters)")

foreach(setting KESTRELON_UPDATE_ENDPOINT_RELEASE KESTRELON_UPDATE_ENDPOINT_PROXY KESTRELON_UPDATER_PUBKEY)
  # The values land in a C++ string literal.
  if(${setting} MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "${setting} must not contain quotes, backslashes or line breaks")
  endif()
endforeach()
if(NOT KESTRELON_UPDATE_ENDPOINT_RELEASE MATCHES "^https?://.+/releases/latest/download/latest\\.json$")
  message(FATAL_ERROR "KESTRELON_UPDATE_ENDPOINT_RELEASE must be an address ending in /releases/latest/download/latest.json")
endif()
if(NOT KESTRELON_UPDATE_ENDPOINT_PROXY MATCHES "^https?://.+/releases/latest/download/latest-cn\\.json$")
  message(FATAL_ERROR "KESTRELON_UPDATE_ENDPOINT_PROXY must be an address ending in /releases/latest/download/latest-cn.json")
endif()
if(NOT KESTRELON_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "KESTRELON_UPDATER_PUBKEY must be Base64")
endif()
string(LENGTH "${KESTRELON_UPDATER_PUBKEY}" KESTRELON_UPDATER_PUBKEY_LENGTH)
if(NOT KESTRELON_UPDATER_PUBKEY_LENGTH EQUAL 152)
  message(FATAL_ERROR "KESTRELON_UPDATER_PUBKEY must be 152 Base64 characters (the minisign .pub file), not ${KESTRELON_UPDATER_PUBKEY_LENGTH}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/config/release_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/config/release_settings.h @ONLY)
