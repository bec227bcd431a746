# The linker's check that a shared object leaves no symbol undefined. clang
# links no sanitizer runtime into a shared object (the program that loads it
# brings its own), so its sanitised and instrumented builds go without it.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (CORVANE_SANITIZE OR CORVANE_TSAN OR CORVANE_FUZZ))
  set(CORVANE_NO_UNDEFINED "")
else()
  set(CORVANE_NO_UNDEFINED -Wl,--no-undefined)
endif()

# Our warnings on our own code; errors as well with CORVANE_WERROR.
function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${CORVANE_WERROR}>:-Werror>)
endfunction()

# The stricter warnings of the library, the protocol tier and the tools:
# shadowed names and conversions that may change a value.
function(corvane_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion)
endfunction()

# A test executable: GoogleTest main, our warnings, discovered by CTest.
# Usage: corvane_test(NAME sources... LIBS libs... [LABELS labels...])
function(corvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  corvane_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(T_PROPERTIES_ARG)
  if(T_PROPERTIES)
    set(T_PROPERTIES_ARG PROPERTIES ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS ${T_PROPERTIES_ARG})
  # Labels are set on the discovered tests by a script of our own that CTest
  # reads after the discovered list: passed through the discovery's
  # PROPERTIES, a list of labels would keep its first label alone.
  if(T_LABELS)
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${label_script}
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
  endif()
endfunction()
