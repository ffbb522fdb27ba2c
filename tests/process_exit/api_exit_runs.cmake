# Runs api_exit one way a few times against the example store of its own.
# Needs -DINIT= (odsqlite-init), -DPROGRAM= (api_exit), -DMODEL=,
# -DINSTANCES=, -DCATALOG= (written by the build, naming DIR/example.sqlite),
# -DDIR= and -DWAY= (main or threads).  Fails when a run fails or writes to
# standard error (under the address sanitizer: a leak report).
foreach(var INIT PROGRAM MODEL INSTANCES CATALOG DIR WAY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "api_exit_runs.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE ${DIR}/example.sqlite)
execute_process(COMMAND ${INIT} ${MODEL} ${DIR}/example.sqlite --force --instances ${INSTANCES}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "odsqlite-init answered ${rc}:\n${out}${err}")
endif()
foreach(run RANGE 1 4)
  execute_process(COMMAND ${PROGRAM} ${CATALOG} Example ${WAY}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "api_exit ${WAY} (run ${run}) answered ${rc}:\n${out}${err}")
  endif()
endforeach()
message(STATUS "api_exit ${WAY}: 4 runs, each ended with nothing left behind")
