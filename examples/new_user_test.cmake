# What a new user meets when something is wrong, run as the programs are
# run: odsqlite-init refuses a description (or its arguments) with a plain
# message and writes no store; print_model names the catalog, base model or
# service it cannot find.  Needs -DINIT=, -DPRINT=, -DDIR= (an empty folder
# of its own) and -DDATA= (the source tree's data folder).
foreach(var INIT PRINT DIR DATA)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "new_user_test.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})

# Runs odsqlite-init on the description text; expects the exit code and a
# message matching the pattern, and no store written.
function(refused name text code pattern)
  file(WRITE ${DIR}/m.txt "${text}")
  execute_process(COMMAND ${INIT} ${DIR}/m.txt ${DIR}/m.sqlite ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(LENGTH "${err}" length)
  if(NOT rc EQUAL code OR NOT err MATCHES "${pattern}" OR length GREATER 400)
    message(FATAL_ERROR "${name}: odsqlite-init answered ${rc} (expected ${code}, /${pattern}/):\n${out}${err}")
  endif()
  if(EXISTS ${DIR}/m.sqlite)
    message(FATAL_ERROR "${name}: a store was written")
  endif()
  message(STATUS "${name}: ${err}")
endfunction()

set(env "element Env base AoEnvironment\n  attribute id type longlong base id\n")
refused("unknown base attribute" "${env}  attribute n type string base nosuchbase\n" 1
        "^odsqlite-init: .*m\\.txt:3: AoEnvironment has no base attribute 'nosuchbase' \\(attribute 'n'\\)\n$")
refused("no base model" "${env}" 1
        "^odsqlite-init: the base model ${DIR}/absent\\.htm cannot be read: No such file or directory\n$"
        --base-model ${DIR}/absent.htm)

string(REPEAT "7" 4000 digits)
refused("a long number" "element Env base AoEnvironment id ${digits}\n" 1
        "m\\.txt:1: element id '7777+\\.\\.\\.' \\(4000 characters\\) is not a 32-bit number")
string(REPEAT "x" 5000 long_line)
refused("a long line" "element ${long_line}\n" 1
        "m\\.txt:1: the line holds 5008 characters; a line has at most 4096")
string(REPEAT "n" 129 long_name)
refused("a long name" "element ${long_name} base AoEnvironment\n" 1
        "m\\.txt:1: element name 'nnnn+\\.\\.\\.' \\(129 characters\\) is longer than 128 characters")
set(wide "element Wide base AoTest\n  attribute id type longlong base id\n  attribute name type string base name\n")
foreach(i RANGE 1 2000)
  string(APPEND wide "  attribute a${i} type long\n")
endforeach()
refused("too many columns" "${wide}" 1
        "m\\.txt:1: element 'Wide' has 2002 columns in table 'Wide'; SQLite allows at most 2000 in a table")
refused("enum item twice" "enum e\n  item 1 a\n  item 2 b\n  item 3 a\n${env}" 1
        "m\\.txt:4: enum 'e' has item 'a' twice")

# A description as big as a device gives: read no further than the limit.
if(EXISTS /dev/zero)
  execute_process(COMMAND ${INIT} /dev/zero ${DIR}/z.sqlite RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "/dev/zero: larger than 16777216 bytes" OR EXISTS ${DIR}/z.sqlite)
    message(FATAL_ERROR "odsqlite-init /dev/zero answered ${rc}:\n${err}")
  endif()
endif()

# One file for both: refused, the description kept.
file(WRITE ${DIR}/m.txt "${env}")
execute_process(COMMAND ${INIT} ${DIR}/m.txt ${DIR}/./m.txt --force RESULT_VARIABLE rc ERROR_VARIABLE err)
file(READ ${DIR}/m.txt kept)
if(NOT rc EQUAL 2 OR NOT err MATCHES "MODEL_FILE and STORE_FILE name the same file" OR NOT kept STREQUAL "${env}")
  message(FATAL_ERROR "odsqlite-init with one file for both answered ${rc}:\n${err}")
endif()

# print_model: the catalog, the base model, the service.  What goes wrong
# is told on standard error by the program alone (the library writes
# nothing there at trace level 0); standard output stays empty.
function(print_fails name catalog pattern)
  execute_process(COMMAND ${PRINT} ${catalog} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "${pattern}" OR NOT out STREQUAL "")
    message(FATAL_ERROR "${name}: print_model answered ${rc} (expected /${pattern}/):\n${out}${err}")
  endif()
  message(STATUS "${name}: ${err}")
endfunction()
print_fails("no catalog" ${DIR}/nosuch.ini
            "^print_model: cannot read the catalog ${DIR}/nosuch\\.ini: No such file or directory\n$")
file(WRITE ${DIR}/nobase.ini "[IVREL]\nBASE_MODEL_URL = file://${DIR}/absent.htm\n\n[SERVICE S]\nDRIVER = odsqlite\n")
print_fails("no base model" ${DIR}/nobase.ini
            "^print_model: no base model: Base model file ${DIR}/absent\\.htm named by BASE_MODEL_URL = file://${DIR}/absent\\.htm cannot be read: No such file or directory\n$")
file(WRITE ${DIR}/service.ini "[IVREL]\nBASE_MODEL_URL = ${DATA}/asam_ods_base_model.htm\n\n[SERVICE S]\nDRIVER = odsqlite\n")
print_fails("no such service" ${DIR}/service.ini
            "^print_model: the catalog ${DIR}/service\\.ini has no service T\n$" T)
