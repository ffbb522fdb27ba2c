# The quick start as a new user runs it: odsqlite-init makes a store from the
# example model and its instances, print_model opens it through the INI
# catalog in DIR and prints the model with its enumeration and the
# instances.  Fails unless both succeed, the model printed is the example's,
# linked (its stored references and the inverses made when it was opened),
# and the instances are the example's, the measurement with its values as
# the kernel computes them from each column's sequence representation.
foreach(var INIT PRINT MODEL INSTANCES DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "quickstart_test.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${INIT} ${MODEL} ${DIR}/example.sqlite --force --instances ${INSTANCES}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "odsqlite-init failed (${rc}):\n${out}${err}")
endif()

# Made once more, the store is kept unless --force is given; without its
# arguments the program tells its usage.
execute_process(COMMAND ${INIT} ${MODEL} ${DIR}/example.sqlite
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "example.sqlite exists; give --force to replace it")
  message(FATAL_ERROR "odsqlite-init over an existing store answered ${rc}:\n${out}${err}")
endif()
execute_process(COMMAND ${INIT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "^usage: odsqlite-init MODEL_FILE STORE_FILE \\[--force\\]")
  message(FATAL_ERROR "odsqlite-init without arguments answered ${rc}:\n${out}${err}")
endif()

execute_process(COMMAND ${PRINT} ${DIR}/catalog.ini Example WORKING_DIRECTORY ${DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "print_model failed (${rc}):\n${out}${err}")
endif()

set(expected
  "Application model of service Example \\(linked and checked\\): 10 elements"
  "\nTest \\(AoTest, id 5\\)\n"
  "\nLocalColumn \\(AoLocalColumn, id 10\\)\n"
  "attribute status +DT_ENUM enum test_status\n"
  "attribute datatype +DT_ENUM base datatype enum datatype_enum obligatory\n"
  "reference parent_test +-> Test base parent_test inverse children range 1\\.\\.1\n"
  "reference children +-> SubTest base children inverse parent_test range 0\\.\\.many\n"
  "reference local_columns +-> LocalColumn base local_columns inverse submatrix range 0\\.\\.many\n"
  "\nenum test_status\n +item 0 +planned\n +item 1 +running\n"
  "\nInstances\n\nEnvironment\n +1 +example\nTest\n +1 +engine test\nSubTest\n +1 +warm start\n"
  "\nMeasurement\n +1 +run 1\n +submatrix samples \\(id 1, 5 rows\\)\n"
  " +time +explicit +0 0\\.5 1 1\\.5 2\n"
  " +speed +implicit_linear +10 12\\.5 15 17\\.5 20\n"
  " +temperature +raw_linear +20\\.5 21\\.5 21 23 22\n"
  "\nMeasurementQuantity\n +1 +time\n +2 +speed\n +3 +temperature\nSubmatrix\n +1 +samples\nLocalColumn\n +1 +time\n")
foreach(pattern ${expected})
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "print_model's output lacks /${pattern}/:\n${out}${err}")
  endif()
endforeach()
message(STATUS "${out}")
