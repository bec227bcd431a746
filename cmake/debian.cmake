# Debian packages made by CPack (`cpack -G DEB` in the build folder, or the
# target `package`), one per part of the install:
#
#   libwce-corvane0     the reader library and its private window layer
#   libwce-corvane-dev  the header, the .so link, pkg-config and CMake files,
#                       the examples
#   corvane             corvane and corvane-sim with the scenarios, the man
#                       pages, the bash completion and the Wireshark dissector
#   corvane-tapora      the demo Tapora
#   python3-corvane     the Python module
#   corvane-ifd         the PC/SC driver (when the target ifd-corvane exists)
#
# Dependencies on Debian's libraries come from dpkg-shlibdeps, those between
# the packages from here. The packages want the /usr layout: configure with
# -DCMAKE_INSTALL_PREFIX=/usr -DCORVANE_DEB=ON (the preset `deb`), which also
# compresses the man pages and writes each package's changelog and
# copyright. The library package activates the ldconfig trigger; its only
# maintainer scripts are CPack's ldconfig calls.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
# Who the packages name as their maintainer (CORVANE_DEB_MAINTAINER).
set(CORVANE_DEB_MAINTAINER "Corvane developers <corvane@example.org>" CACHE STRING
    "Maintainer of the Debian packages: name and mail address")
set(CPACK_PACKAGE_CONTACT "${CORVANE_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Our own libraries are found in the packages being made, not on the
# system: dpkg-shlibdeps is told where they lie in the build.
get_target_property(deb_library_dir WCE_Corvane BINARY_DIR)
get_target_property(deb_window_dir corvane_wince_window BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${deb_library_dir} ${deb_window_dir})

set(deb_version "${PROJECT_VERSION}-1")
set(deb_library libwce-corvane${PROJECT_VERSION_MAJOR})

set(components library development tools python)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${deb_library})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "host library for a contactless card reader module
libWCE_Corvane talks to the reader module over a serial line or USB: one
framed, checked and scrambled exchange per request, with the card
operations for Calypso, MIFARE Classic and FeliCa cards built on it.")
# The library's shlibs file, for programs built against it elsewhere, and
# the ldconfig trigger (CPack adds its own ldconfig calls as well).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libwce-corvane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${deb_library} (= ${deb_version})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "contactless card reader library: development files
The header wce_corvane.h, the link to the library, its pkg-config file and
CMake package (find_package(WCE_Corvane)), and example programs.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME corvane)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${deb_library} (= ${deb_version})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "tshark | wireshark, bash-completion")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "contactless card reader tool and reader simulator
corvane reads cards, lists and probes readers, loads firmware and makes raw
exchanges; corvane-sim plays the reader module on pseudo-terminals with
virtual cards. With man pages, bash completion, example scenarios and a
Wireshark dissector for the frame captures.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-corvane)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, ${deb_library} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "corvane (= ${deb_version}), python3-pytest")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "contactless card reader library: Python module
The module corvane over libWCE_Corvane (ctypes), with a pytest fixture that
runs corvane-sim for tests.")

if(TARGET Tapora)
  list(APPEND components demo)
  set(CPACK_DEBIAN_DEMO_PACKAGE_NAME corvane-tapora)
  set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "${deb_library} (= ${deb_version})")
  set(CPACK_COMPONENT_DEMO_DESCRIPTION "contactless card reader demo window
Tapora, the RFID Demo window: a tap on the reader icon or a press of the scan
trigger reads the card on the reader and shows its report.")
endif()

if(TARGET ifd-corvane)
  list(APPEND components pcsc)
  set(CPACK_DEBIAN_PCSC_PACKAGE_NAME corvane-ifd)
  set(CPACK_DEBIAN_PCSC_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PCSC_PACKAGE_DEPENDS "${deb_library} (= ${deb_version})")
  set(CPACK_DEBIAN_PCSC_PACKAGE_ENHANCES pcscd)
  set(CPACK_COMPONENT_PCSC_DESCRIPTION "contactless card reader driver for pcscd
The IFD handler that lets pcscd and every PC/SC program use the reader.")
endif()
set(CPACK_COMPONENTS_ALL ${components})
set(CORVANE_DEB_COMPONENTS ${components})

# Each package's copyright and changelog (compressed as Debian wants it),
# in /usr/share/doc/<package>.
if(CORVANE_DEB)
  find_program(CORVANE_GZIP gzip REQUIRED)
  string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  foreach(component IN LISTS components)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(doc ${PROJECT_BINARY_DIR}/debian/${package})
    file(MAKE_DIRECTORY ${doc})
    file(WRITE ${doc}/changelog.Debian
         "${package} (${deb_version}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n"
         " -- ${CPACK_PACKAGE_CONTACT}  ${deb_date}\n")
    execute_process(COMMAND ${CORVANE_GZIP} -9nf ${doc}/changelog.Debian RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip could not compress ${doc}/changelog.Debian")
    endif()
    install(FILES ${doc}/changelog.Debian.gz ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

include(CPack)
