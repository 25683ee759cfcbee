# cmake -DNM=… -DDLLTOOL=… -DIMPORT_LIBRARY=lib<dll>.a -DDEFINITION=<dll>.def -P …
# The definition file of a system DLL as the toolchain's import library has it: the DLL's
# name and every function that library imports from it.
execute_process(COMMAND ${DLLTOOL} --identify ${IMPORT_LIBRARY} OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL " I __imp_[^\n]+" imports "${symbols}")
list(TRANSFORM imports REPLACE "^ I __imp_" "")
list(REMOVE_DUPLICATES imports)
list(SORT imports)
list(JOIN imports "\n" exports)
file(WRITE ${DEFINITION} "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
