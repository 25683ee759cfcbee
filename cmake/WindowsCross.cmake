# Settings of the mingw-w64 cross build: Unicode entry points, a static C++ runtime so
# the executable needs only system DLLs, and the header-only JSON library taken from the
# build machine without exposing its whole /usr/include to the cross compiler.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static)  # -municode (wmain) goes on the shell alone; tests keep main()

set(KESTRELON_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${KESTRELON_HOST_HEADERS})
if(NOT EXISTS ${KESTRELON_HOST_HEADERS}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${KESTRELON_HOST_HEADERS}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${KESTRELON_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

set(KESTRELON_WIN32_LIBRARIES shell32 ole32 uuid advapi32 user32 gdi32 comctl32 shlwapi winhttp version dwmapi)
# GCC 12 reports string concatenations at -O2 as overlapping copies (a known false
# positive of that release); the warning stays on for the other builds.
add_compile_options(-Wno-restrict)
