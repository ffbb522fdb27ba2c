# Fails unless the library (-DLIBRARY=...) exports exactly the natives of
# FwkStaticLibraryWriter, its own instances of the functions it is built
# from, and the version table: nothing more, nothing less.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(expected versionList)
foreach(method Close Init Put PutParams Reset isError isWarning isInformation isOccured)
  list(APPEND expected Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_${method})
endforeach()
list(APPEND expected
  ERR_Init ERR_Put ERR_PutParams ERR_Reset ERR_Close ERR_isError ERR_isInformation ERR_isWarning
  ERR_isOccured ERR_GetLast ERR_GetLastParameter ERR_GetProgName ERR_GetMessage ERR_GetThreadError
  ERR_ThreadEnd ERR_Write IVREL_Debug IVREL_Debug_Open GetDebugLevel SetDebugLevel SysGetEnv
  SysGetEnvInt SysSetEnv SysUrlToFile SysGetUserName SysGetHostName Win32ErrorMessage
  StringListCreate StringListDelete strclone strappend strcasecompare ArrCreate ArrAppend ArrSet
  ArrMoveAbsolute CriticalSectionInitialize CriticalSectionDelete CriticalSectionEnter
  CriticalSectionLeave)
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line ${lines})
  # "<address> <type> <name>": a type "u" (a unique global) would merge with
  # another library's object of the same name.
  if(line MATCHES "^[0-9a-f]+ u ")
    message(FATAL_ERROR "${LIBRARY} exports a unique global: ${line}")
  endif()
  string(REGEX REPLACE "^.* " "" name "${line}")
  if(NOT name STREQUAL "")
    list(APPEND found ${name})
  endif()
endforeach()
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  message(FATAL_ERROR "${LIBRARY}: exported but not expected: ${extra}; expected but not exported: ${missing}")
endif()
list(LENGTH found count)
message(STATUS "${count} names exported, as expected")
