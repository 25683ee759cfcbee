# The build folder is laid out as an installation: the executable beside engine/,
# which holds the runtime and the development engine's script.
file(GLOB_RECURSE KESTRELON_ENGINE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*)
set(KESTRELON_ENGINE_STAMP ${CMAKE_BINARY_DIR}/engine/.stamp)
if(WIN32)
  file(GLOB KESTRELON_NODE_EXE ${CMAKE_SOURCE_DIR}/build/windows-deps/node-*/node.exe)
  if(KESTRELON_NODE_EXE)
    list(GET KESTRELON_NODE_EXE 0 KESTRELON_NODE_EXE)
    set(KESTRELON_NODE_STEP COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTRELON_NODE_EXE} ${CMAKE_BINARY_DIR}/engine/node.exe)
  else()
    message(WARNING "engine/node.exe is missing: run scripts/setup.sh windows")
    set(KESTRELON_NODE_STEP "")
  endif()
  find_program(KESTRELON_NODE node)  # the host's, for the build's own scripts
else()
  find_program(KESTRELON_NODE node REQUIRED)
  set(KESTRELON_NODE_STEP COMMAND ${CMAKE_COMMAND} -E create_symlink ${KESTRELON_NODE} ${CMAKE_BINARY_DIR}/engine/node)
endif()
add_custom_command(
  OUTPUT ${KESTRELON_ENGINE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/engine ${CMAKE_BINARY_DIR}/engine
  ${KESTRELON_NODE_STEP}
  COMMAND ${CMAKE_COMMAND} -E touch ${KESTRELON_ENGINE_STAMP}
  DEPENDS ${KESTRELON_ENGINE_FILES}
  COMMENT "Laying out engine/")
add_custom_target(kestrelon_engine_layout ALL DEPENDS ${KESTRELON_ENGINE_STAMP})
