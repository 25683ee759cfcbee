# Windows: the shipped executable loads the system DLLs other than kernel32 and msvcrt on
# their first call instead of at its own start, so the launches that show nothing pay
# only for what they use: an installer mode loads nothing else, a first instance's
# --quit only advapi32 (the single-instance facility's user and security calls). Under
# Wine, loading them all at the start made such a launch cost about 1.9 times a
# trivial program.
#
# mingw-w64 does this with delay-import libraries: made here with dlltool from a
# definition file that lists what the toolchain's own import library exports, under the
# import library's own name in a folder that only the executable's link searches first,
# so every "-luser32" there takes the delay-import one; the tests and helpers keep the
# ordinary libraries.
set(KESTRELON_DELAY_LOADED user32 gdi32 dwmapi normaliz bcrypt ole32 shell32 shlwapi winhttp ws2_32 advapi32)
find_program(KESTRELON_DLLTOOL NAMES ${KESTRELON_MINGW_PREFIX}-dlltool REQUIRED)
find_program(KESTRELON_NM NAMES ${KESTRELON_MINGW_PREFIX}-nm REQUIRED)
set(KESTRELON_DELAY_DIR ${CMAKE_BINARY_DIR}/delay-load)
file(MAKE_DIRECTORY ${KESTRELON_DELAY_DIR})
set(KESTRELON_DELAY_LIBRARIES)
foreach(dll IN LISTS KESTRELON_DELAY_LOADED)
  set(import_library /usr/${KESTRELON_MINGW_PREFIX}/lib/lib${dll}.a)
  set(definition ${KESTRELON_DELAY_DIR}/${dll}.def)
  set(delay_library ${KESTRELON_DELAY_DIR}/lib${dll}.a)
  # dlltool leaves two empty scratch files in TMPDIR on every call: they go in a folder
  # of their own, removed after, instead of staying in /tmp.
  set(scratch ${KESTRELON_DELAY_DIR}/${dll}.scratch)
  add_custom_command(
    OUTPUT ${delay_library}
    COMMAND ${CMAKE_COMMAND} -DNM=${KESTRELON_NM} -DDLLTOOL=${KESTRELON_DLLTOOL} -DIMPORT_LIBRARY=${import_library}
            -DDEFINITION=${definition} -P ${CMAKE_SOURCE_DIR}/cmake/WindowsDelayDefinition.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${scratch}
    COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${scratch}
            ${KESTRELON_DLLTOOL} --input-def ${definition} --output-delaylib ${delay_library}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${scratch}
    DEPENDS ${import_library} ${CMAKE_SOURCE_DIR}/cmake/WindowsDelayDefinition.cmake
    COMMENT "Delay-import library for ${dll}")
  list(APPEND KESTRELON_DELAY_LIBRARIES ${delay_library})
endforeach()
add_custom_target(kestrelon_delay_libraries DEPENDS ${KESTRELON_DELAY_LIBRARIES})
add_dependencies(kestrelon kestrelon_delay_libraries)
# Found through the search path, not named: a changed one must still relink.
set_property(TARGET kestrelon APPEND PROPERTY LINK_DEPENDS ${KESTRELON_DELAY_LIBRARIES})
target_link_directories(kestrelon BEFORE PRIVATE ${KESTRELON_DELAY_DIR})
target_link_libraries(kestrelon PRIVATE delayimp)
