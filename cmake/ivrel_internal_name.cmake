# ivrel_internal_name(<target> <name>): writes "InternalName=<name>" into a
# section ".ivrel_version" of the target's file, where ivrelversion reads it
# (platform/version_info.h).  Every library and program of the system gets
# one.
function(ivrel_internal_name target name)
  set(source ${CMAKE_BINARY_DIR}/internal_name/${target}_internal_name.c)
  file(CONFIGURE OUTPUT ${source} CONTENT
"/* Generated: the internal name of ${target}. */
__attribute__((section(\".ivrel_version\"), used, aligned(1)))
static const char ivrel_internal_name[] = \"InternalName=@name@\";
" @ONLY)
  target_sources(${target} PRIVATE ${source})
endfunction()
