# What the core must know of the system it is built for (platform/shell_origin.h,
# platform/system_traits.h), for KESTRELON_BACKEND ("gtk" or "win32"): sets
# KESTRELON_SHELL_ORIGIN and KESTRELON_SYSTEM_DEFINITIONS. The product build and the
# fuzz build both take them from here.
#
# The shell's own origin, one value per backend: WebKitGTK serves a private scheme,
# WebView2 serves only http and https addresses, so a reserved https host there. The
# window shell serves it and the permission check refuses it.
if(KESTRELON_BACKEND STREQUAL "gtk")
  set(KESTRELON_SHELL_ORIGIN "kestrelon-shell://app/")
  set(KESTRELON_SYSTEM_DEFINITIONS KESTRELON_NODE_PROGRAM="node"
    KESTRELON_ENVIRONMENT_NAMES_IGNORE_CASE=false KESTRELON_RELEASE_PLATFORM="linux-x86_64"
    KESTRELON_UNIX_UPDATE_PACKAGES=true)
else()
  set(KESTRELON_SHELL_ORIGIN "https://kestrelon-shell.invalid/")
  set(KESTRELON_SYSTEM_DEFINITIONS KESTRELON_NODE_PROGRAM="node.exe"
    KESTRELON_ENVIRONMENT_NAMES_IGNORE_CASE=true KESTRELON_RELEASE_PLATFORM="windows-x86_64"
    KESTRELON_UNIX_UPDATE_PACKAGES=false)
endif()
list(APPEND KESTRELON_SYSTEM_DEFINITIONS KESTRELON_SHELL_ORIGIN="${KESTRELON_SHELL_ORIGIN}")
