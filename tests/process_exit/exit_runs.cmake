# Runs exit_probe one way 52 times, four processes at once, against a store
# of its own.  Needs -DINIT= (odsqlite-init), -DPROBE= (exit_probe),
# -DDRIVER_DIR=, -DDATA= (the source tree's data folder), -DMODEL=,
# -DINSTANCES=, -DDIR= (a folder of its own) and -DWAY= (secured, reload or
# thread).  Fails when a run fails; a run that does not end is caught by the
# test's timeout.
foreach(var INIT PROBE DRIVER_DIR DATA MODEL INSTANCES DIR WAY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "exit_runs.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${INIT} ${MODEL} ${DIR}/store.sqlite --force --instances ${INSTANCES}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "odsqlite-init answered ${rc}:\n${out}${err}")
endif()
# alice logs in with her password (the store keeps its digest).
file(WRITE ${DIR}/catalog.ini "[IVREL]
BASE_MODEL_URL = ${DATA}/asam_ods_base_model.htm

[SERVICE Secured]
DRIVER = odsqlite
DIRECTORY = ${DRIVER_DIR}
DATABASE = ${DIR}/store.sqlite
USER = alice
PASSWORD = wonderland

[SERVICE Open]
DRIVER = odsqlite
DIRECTORY = ${DRIVER_DIR}
DATABASE = ${DIR}/store.sqlite
NOSECURITYACTIVE = YES
")
if(WAY STREQUAL "secured")
  set(args Secured list)
elseif(WAY STREQUAL "reload")
  set(args Open reload)
else()
  set(args Secured thread)
endif()

set(command ${PROBE} ${DIR}/catalog.ini ${args})
foreach(batch RANGE 1 13)
  # The commands of one call run at the same time (as a pipeline; the
  # programs read nothing).
  execute_process(COMMAND ${command} COMMAND ${command} COMMAND ${command} COMMAND ${command}
                  RESULTS_VARIABLE results OUTPUT_VARIABLE out ERROR_VARIABLE err)
  foreach(result ${results})
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "exit_probe ${args} (batch ${batch}) answered ${results}:\n${out}${err}")
    endif()
  endforeach()
endforeach()
message(STATUS "exit_probe ${args}: 52 runs, four at once, each ended")
