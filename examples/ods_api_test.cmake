# The ODS API example as the quick start runs it, on a store of its own made
# from the example model and instances: ods_api lists, queries, reads the
# example measurement, writes its own and reads it back in a new session;
# run again with --check, a new process reads it back.  A second run writes
# a second measurement beside the first.  Standard error stays empty.
# Needs -DINIT=, -DAPI=, -DMODEL=, -DINSTANCES=, -DDIR=.
foreach(var INIT API MODEL INSTANCES DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ods_api_test.cmake needs -D${var}=...")
  endif()
endforeach()
# The Java example (-DJAVA=1) comes as its command line, words joined by |;
# it names its measurements apart from the C example's.
string(REPLACE "|" ";" API "${API}")
set(prefix "ODS API example ")
set(program "ods_api")
if(JAVA)
  set(prefix "ODS API example \\(Java\\) ")
  set(program "OdsApi")
endif()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${what} answered ${rc}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("odsqlite-init" ${INIT} ${MODEL} ${DIR}/example.sqlite --force --instances ${INSTANCES})
foreach(n 1 2)
  run("ods_api (run ${n})" ${API} ${DIR}/catalog.ini Example)
  foreach(pattern
      "Application structure: 9 elements\n"
      "\n  LocalColumn +AoLocalColumn +[0-9]+ attributes\n"
      "\n  name +time temperature \\| rest: speed\n"
      "\n  time +0 0\\.5 1 1\\.5 2\n  speed +10 12\\.5 15 17\\.5 20\n  temperature +20\\.5 21\\.5 21 23 22\n"
      "\nWritten: measurement \"${prefix}${n}\" with a submatrix of 10000 rows of time and signal\n"
      "\nRead back: \"${prefix}${n}\", 10000 rows, every value the same\n$")
    if(NOT out MATCHES "${pattern}")
      message(FATAL_ERROR "ods_api's output (run ${n}) lacks /${pattern}/:\n${out}")
    endif()
  endforeach()
  run("ods_api --check (run ${n})" ${API} ${DIR}/catalog.ini Example --check)
  if(NOT out MATCHES "^Read back: \"${prefix}${n}\", 10000 rows, every value the same\n$")
    message(FATAL_ERROR "ods_api --check (run ${n}):\n${out}")
  endif()
endforeach()

# Wrong arguments; a service the catalog lacks is named by its report.
execute_process(COMMAND ${API} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err STREQUAL "usage: ${program} CATALOG [SERVICE [--check]]\n")
  message(FATAL_ERROR "${program} without arguments answered ${rc}:\n${out}${err}")
endif()
execute_process(COMMAND ${API} ${DIR}/catalog.ini Other RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# The C example prints the failed call and its report; the Java example the
# AoException's code and reason.  The libraries add nothing.
if(JAVA)
  set(unknown "^OdsApi: error code 42: AO_NOT_FOUND.*Service not found in inifile: <Other>>\nFile varnek/varnekjava/[a-z_]+\\.cpp, line [0-9]+\n$")
else()
  set(unknown "^ods_api: AoService_NewFactory failed: AO_NOT_FOUND \\(0x8000002a\\) Service not found in inifile: <Other>\n$")
endif()
if(NOT rc EQUAL 1 OR NOT err MATCHES "${unknown}")
  message(FATAL_ERROR "${program} with an unknown service answered ${rc}:\n${out}${err}")
endif()
message(STATUS "${out}")
