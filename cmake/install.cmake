# What `cmake --install` puts where (GNUInstallDirs), for a prefix of any
# name: /usr, /usr/local, /opt/corvane or a folder in a test.
#
#   bin/corvane, bin/corvane-sim, bin/Tapora -> ../libexec/tapora/Tapora
#   lib/libWCE_Corvane.so.0.1.0 (soname libWCE_Corvane.so.0) and its links
#   lib/corvane/                the platform's window layer, shared by the
#                               library, the programs and the trigger library
#                               of one process; private, so its soname is the
#                               whole release (libcorvane_wince_window.so.0.1.0)
#   lib/pkgconfig/wce_corvane.pc, lib/cmake/WCE_Corvane/
#   libexec/tapora/             Tapora with what it finds beside itself: its
#                               sound, the CardData folder and libRcm2API32.so
#   include/wce_corvane.h
#   share/corvane/              the scenario schema and the example scenarios
#   share/man/man1/             corvane(1), corvane-sim(1) (man/)
#   share/doc/corvane/          the simulator's manual, the examples and the
#                               JSON Schemas of corvane --json (json/)
#   lib/python3/dist-packages/corvane/   the Python module (/usr; under
#                               /usr/local lib/python3.X/dist-packages)
#   lib/wireshark/plugins/corvane.lua     the Wireshark dissector (global
#                               plugins for a /usr prefix; another folder,
#                               e.g. the personal one, with
#                               CORVANE_WIRESHARK_PLUGIN_DIR)
#   lib/pcsc/drivers/serial/libifd-corvane.so   the PC/SC driver, where
#                               Debian's pcscd keeps serial drivers
#                               (CORVANE_INSTALL_PCSCDIR), and
#   share/corvane/reader.conf.d/corvane   the pcscd configuration for it, to
#                               copy to /etc/reader.conf.d, and its manual
#                               share/doc/corvane/pcsc-driver.md
#
# Every program and library finds the others through an RPATH relative to
# its own place ($ORIGIN), so the prefix can be moved or copied whole.
include(CMakePackageConfigHelpers)

set(CORVANE_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/corvane")
set(CORVANE_INSTALL_TAPORADIR "${CMAKE_INSTALL_LIBEXECDIR}/tapora")
set(CORVANE_INSTALL_SHAREDIR "${CMAKE_INSTALL_DATADIR}/corvane")
set(CORVANE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/WCE_Corvane")
set(CORVANE_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# The Python module goes where Debian's python3 looks for the modules of the
# prefix: lib/python3/dist-packages for /usr, lib/python3.X/dist-packages
# (X its minor version) for /usr/local and any other prefix, which then adds
# it to PYTHONPATH. CORVANE_INSTALL_PYTHONDIR, when set, names the folder.
set(CORVANE_INSTALL_PYTHONDIR "" CACHE STRING
    "Folder under the install prefix for the Python module corvane (empty: where Debian's python3 looks)")
if(CORVANE_INSTALL_PYTHONDIR)
  set(CORVANE_PYTHON_MODULEDIR "${CORVANE_INSTALL_PYTHONDIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(CORVANE_PYTHON_MODULEDIR "lib/python3/dist-packages")
else()
  include(${PROJECT_SOURCE_DIR}/cmake/python.cmake)
  corvane_find_python(install_python)
  set(install_python_version "")
  if(install_python)
    execute_process(COMMAND "${install_python}" -c "import sys; print('%d.%d' % sys.version_info[:2])"
      OUTPUT_VARIABLE install_python_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(install_python_version MATCHES "^3\\.[0-9]+$")
    set(CORVANE_PYTHON_MODULEDIR "lib/python${install_python_version}/dist-packages")
  else()
    set(CORVANE_PYTHON_MODULEDIR "lib/python3/dist-packages")
  endif()
endif()

# An install folder as an absolute path under the configured prefix; only
# the relations between folders are used, which a different prefix given to
# `cmake --install --prefix` keeps.
function(corvane_install_full out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# "$ORIGIN/<from from_dir to each of the folders>", for INSTALL_RPATH.
function(corvane_origin_rpath target from_dir)
  corvane_install_full(from "${from_dir}")
  set(paths)
  foreach(to_dir IN LISTS ARGN)
    corvane_install_full(to "${to_dir}")
    file(RELATIVE_PATH relative "${from}" "${to}")
    if(relative STREQUAL "")
      list(APPEND paths "\$ORIGIN")
    else()
      list(APPEND paths "\$ORIGIN/${relative}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY INSTALL_RPATH "${paths}")
endfunction()

# The window layer: versioned with the release, installed privately.
set_target_properties(corvane_wince_window PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION})
corvane_installed(corvane_wince_window)
install(TARGETS corvane_wince_window
  LIBRARY DESTINATION ${CORVANE_INSTALL_PRIVATE_LIBDIR} NAMELINK_SKIP COMPONENT library)

# The reader library, its header and its packages.
corvane_origin_rpath(WCE_Corvane ${CMAKE_INSTALL_LIBDIR} ${CORVANE_INSTALL_PRIVATE_LIBDIR})
corvane_installed(WCE_Corvane)
install(TARGETS WCE_Corvane EXPORT WCE_CorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/wce_corvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)

install(EXPORT WCE_CorvaneTargets NAMESPACE WCE_Corvane:: DESTINATION ${CORVANE_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/WCE_CorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/WCE_CorvaneConfig.cmake
  INSTALL_DESTINATION ${CORVANE_INSTALL_CMAKEDIR})
# The soname changes with the major version only, and so does what a
# find_package(WCE_Corvane X.Y) accepts.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/WCE_CorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/WCE_CorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/package/WCE_CorvaneConfigVersion.cmake
        DESTINATION ${CORVANE_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own place, so the
# file stays right under another --prefix or in a copied prefix.
corvane_install_full(pc_dir "${CORVANE_INSTALL_PKGCONFIGDIR}")
file(RELATIVE_PATH pc_to_prefix "${pc_dir}" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(CORVANE_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(CORVANE_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(CORVANE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wce_corvane.pc.in ${PROJECT_BINARY_DIR}/package/wce_corvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/wce_corvane.pc DESTINATION ${CORVANE_INSTALL_PKGCONFIGDIR}
        COMPONENT development)

# The command-line tool.
if(TARGET corvane)
  corvane_origin_rpath(corvane ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR} ${CORVANE_INSTALL_PRIVATE_LIBDIR})
  corvane_installed(corvane)
  install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# The simulator, its example scenarios and their schema.
# (It links nothing of ours at run time: no RPATH.)
corvane_installed(corvane-sim)
install(TARGETS corvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/scenarios/ DESTINATION ${CORVANE_INSTALL_SHAREDIR}/scenarios
        COMPONENT tools FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/sim/scenario.schema.json DESTINATION ${CORVANE_INSTALL_SHAREDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME corvane-sim.md
        COMPONENT tools)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT development)
# The JSON Schemas of corvane --json.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/json/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/json COMPONENT tools
        FILES_MATCHING PATTERN "*.schema.json")

# Tapora in a folder of its own: it finds its sound, the card texts and the
# trigger library beside its program file, wherever that is.
if(TARGET Tapora)
  corvane_origin_rpath(Tapora ${CORVANE_INSTALL_TAPORADIR} ${CMAKE_INSTALL_LIBDIR} ${CORVANE_INSTALL_PRIVATE_LIBDIR})
  corvane_installed(Tapora)
  install(TARGETS Tapora RUNTIME DESTINATION ${CORVANE_INSTALL_TAPORADIR} COMPONENT demo)
  install(DIRECTORY DESTINATION ${CORVANE_INSTALL_TAPORADIR}/CardData COMPONENT demo)
  if(TARGET tapora_resources)
    get_target_property(tapora_out tapora_resources TAPORA_OUTPUT_DIR)
    install(FILES ${tapora_out}/RFIDDetect.wav DESTINATION ${CORVANE_INSTALL_TAPORADIR} COMPONENT demo)
  endif()
  # Loaded by name at run time ("Rcm2API32.dll"), so it keeps the plain name.
  if(TARGET Rcm2API32)
    corvane_origin_rpath(Rcm2API32 ${CORVANE_INSTALL_TAPORADIR} ${CORVANE_INSTALL_PRIVATE_LIBDIR})
    corvane_installed(Rcm2API32)
    install(TARGETS Rcm2API32 LIBRARY DESTINATION ${CORVANE_INSTALL_TAPORADIR} COMPONENT demo)
  endif()
  corvane_install_full(bin_full "${CMAKE_INSTALL_BINDIR}")
  corvane_install_full(tapora_full "${CORVANE_INSTALL_TAPORADIR}")
  file(RELATIVE_PATH tapora_link "${bin_full}" "${tapora_full}/Tapora")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(link_dir "${CMAKE_INSTALL_BINDIR}")
  else()
    set(link_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  endif()
  install(CODE "
    set(link_dir \"\$ENV{DESTDIR}${link_dir}\")
    message(STATUS \"Installing: \${link_dir}/Tapora -> ${tapora_link}\")
    file(MAKE_DIRECTORY \"\${link_dir}\")
    file(CREATE_LINK \"${tapora_link}\" \"\${link_dir}/Tapora\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link_dir}/Tapora\")" COMPONENT demo)
endif()

# The Python module, with the relative way from it to the library and the
# simulator, so that an installed module needs no setting to find them.
corvane_install_full(python_full "${CORVANE_PYTHON_MODULEDIR}/corvane")
corvane_install_full(lib_full "${CMAKE_INSTALL_LIBDIR}")
corvane_install_full(bin_full "${CMAKE_INSTALL_BINDIR}")
file(RELATIVE_PATH CORVANE_PY_TO_LIBDIR "${python_full}" "${lib_full}")
file(RELATIVE_PATH CORVANE_PY_TO_BINDIR "${python_full}" "${bin_full}")
configure_file(${PROJECT_SOURCE_DIR}/python/corvane/_install.py.in ${PROJECT_BINARY_DIR}/package/_install.py @ONLY)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/corvane DESTINATION ${CORVANE_PYTHON_MODULEDIR} COMPONENT python
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/package/_install.py DESTINATION ${CORVANE_PYTHON_MODULEDIR}/corvane
        COMPONENT python)

# The PC/SC driver and its reader.conf.d example. pcscd loads the driver by
# the path the example's LIBPATH gives, written at install time for the
# prefix installed into.
set(CORVANE_INSTALL_PCSCDIR "lib/pcsc/drivers/serial" CACHE STRING
    "Folder (under the install prefix unless absolute) for the PC/SC driver libifd-corvane.so")
if(TARGET ifd-corvane)
  corvane_origin_rpath(ifd-corvane ${CORVANE_INSTALL_PCSCDIR} ${CMAKE_INSTALL_LIBDIR} ${CORVANE_INSTALL_PRIVATE_LIBDIR})
  corvane_installed(ifd-corvane)
  install(TARGETS ifd-corvane LIBRARY DESTINATION ${CORVANE_INSTALL_PCSCDIR} COMPONENT pcsc)
  install(FILES ${PROJECT_SOURCE_DIR}/drivers/pcsc/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME pcsc-driver.md
          COMPONENT pcsc)
  install(CODE "
    set(pcsc_dir \"${CORVANE_INSTALL_PCSCDIR}\")
    set(share_dir \"${CORVANE_INSTALL_SHAREDIR}\")
    foreach(dir pcsc_dir share_dir)
      if(NOT IS_ABSOLUTE \"\${\${dir}}\")
        set(\${dir} \"\${CMAKE_INSTALL_PREFIX}/\${\${dir}}\")
      endif()
    endforeach()
    set(LIBPATH \"\${pcsc_dir}/libifd-corvane.so\")
    set(CONF_SOURCE \"\${share_dir}/reader.conf.d/corvane\")
    set(conf \"\$ENV{DESTDIR}\${CONF_SOURCE}\")
    message(STATUS \"Installing: \${conf}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/drivers/pcsc/corvane.conf.in\" \"\${conf}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${conf}\")" COMPONENT pcsc)
endif()

# The Wireshark dissector as the build wrote it. Under a /usr prefix the
# default is Wireshark's global plugin folder (GNUInstallDirs gives Debian's
# multiarch libdir); ~/.local/lib/wireshark/plugins is the personal one.
set(CORVANE_WIRESHARK_PLUGIN_DIR "${CMAKE_INSTALL_LIBDIR}/wireshark/plugins" CACHE STRING
    "Folder (under the install prefix unless absolute) for the Wireshark dissector corvane.lua")
if(TARGET corvane_dissector)
  install(FILES ${CORVANE_DISSECTOR} DESTINATION ${CORVANE_WIRESHARK_PLUGIN_DIR} COMPONENT tools)
endif()
