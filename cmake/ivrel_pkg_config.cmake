# ivrel_install_pkg_config(TEMPLATE NAME): installs the pkg-config file NAME
# into <prefix>/<libdir>/pkgconfig, made from TEMPLATE (configured with
# @ONLY) when the tree is installed, with the prefix it is installed into
# (cmake --install --prefix), so that its paths read plainly.
function(ivrel_install_pkg_config template name)
  # Everything but the prefix now; the prefix stays a placeholder for the
  # install step.
  set(IVREL_PC_PREFIX "@IVREL_PC_PREFIX@")
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/${name}.in)
  configure_file(${template} ${staged} @ONLY)
  install(CODE "
    set(IVREL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    cmake_path(NORMAL_PATH IVREL_PC_PREFIX)
    string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" IVREL_PC_PREFIX \"\${IVREL_PC_PREFIX}\")
    set(destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
    message(STATUS \"Installing: \${destination}/${name}\")
    configure_file(\"${staged}\" \"\${destination}/${name}\" @ONLY)
  ")
endfunction()
