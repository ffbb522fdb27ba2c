# store_measurement as a test: in a store made from the example model and its
# instances, and in one made from the model alone (no environment instance),
# it writes its measurement, closes and reopens the store and compares every
# value read back with what it wrote (its exit status says whether all are
# the same).  Run twice on one store, the second measurement is found by its
# own ids beside the first; print_model then shows both with their values.
foreach(var INIT STORE PRINT MODEL INSTANCES DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "store_measurement_test.cmake needs -D${var}=...")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(written "^Written: test ([0-9]+), measurement ([0-9]+), submatrix ([0-9]+) with 1000 rows of time \\(explicit\\), speed \\(implicit_linear\\) and voltage \\(raw_linear\\)\nRead back after reopening: every value the same\n$")

# The model alone: the commit mark goes through an environment instance
# made for it.
run("odsqlite-init" ${INIT} ${MODEL} ${DIR}/example.sqlite --force)
run("store_measurement in a store without instances" ${STORE} ${DIR}/catalog.ini Example)
if(NOT out MATCHES "${written}")
  message(FATAL_ERROR "store_measurement's report:\n${out}")
endif()

# The model and its instances, written twice.
run("odsqlite-init --instances" ${INIT} ${MODEL} ${DIR}/example.sqlite --force --instances ${INSTANCES})
run("store_measurement" ${STORE} ${DIR}/catalog.ini Example)
if(NOT out MATCHES "${written}" OR NOT CMAKE_MATCH_2 EQUAL 2)
  message(FATAL_ERROR "store_measurement's first report (measurement 2 expected beside the example's):\n${out}")
endif()
run("store_measurement a second time" ${STORE} ${DIR}/catalog.ini)
if(NOT out MATCHES "${written}" OR NOT CMAKE_MATCH_2 EQUAL 3)
  message(FATAL_ERROR "store_measurement's second report (measurement 3 expected):\n${out}")
endif()

run("print_model" ${PRINT} ${DIR}/catalog.ini Example)
set(expected
  "\nMeasurement\n +1 +run 1\n +submatrix samples \\(id 1, 5 rows\\)\n"
  "\n +2 +three columns\n +submatrix values \\(id 2, 1000 rows\\)\n +time +explicit +0\\.333333 -0 4\\.94066e-324 1\\.79769e\\+308 "
  "\n +speed +implicit_linear +5 5\\.25 5\\.5 5\\.75 6 6\\.25 6\\.5 6\\.75 7 7\\.25 \\.\\.\\. \\(1000 values\\)\n"
  "\n +voltage +raw_linear +-44\\.5 "
  "\n +3 +three columns\n +submatrix values \\(id 3, 1000 rows\\)\n")
foreach(pattern ${expected})
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "print_model's output lacks /${pattern}/:\n${out}")
  endif()
endforeach()

# Wrong arguments and a catalog that cannot be read.
execute_process(COMMAND ${STORE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "^usage: store_measurement CATALOG \\[SERVICE\\]\n$")
  message(FATAL_ERROR "store_measurement without arguments answered ${rc}:\n${out}${err}")
endif()
execute_process(COMMAND ${STORE} ${DIR}/nosuch.ini RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "^store_measurement: cannot read the catalog .*nosuch\\.ini: No such file or directory\n$")
  message(FATAL_ERROR "store_measurement with a missing catalog answered ${rc}:\n${out}${err}")
endif()
execute_process(COMMAND ${STORE} ${DIR}/catalog.ini Other RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT out STREQUAL "" OR
   NOT err MATCHES "^store_measurement: the catalog .*catalog\\.ini has no service Other\n$")
  message(FATAL_ERROR "store_measurement with an unknown service answered ${rc}:\n${out}${err}")
endif()
message(STATUS "${out}")
