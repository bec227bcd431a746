# Debian's Python 3 for the tests that run Python (the module's tests, the
# scenario schema's check): the first python3 that imports the modules the
# caller needs, /usr/bin/python3 before the one on PATH, since Debian's
# python3-pytest and python3-jsonschema are installed for that one.
#   corvane_find_python(VAR module...)  VAR: the interpreter, or empty
function(corvane_find_python out)
  string(REPLACE ";" "_" key "${ARGN}")
  set(cache CORVANE_PYTHON_FOR_${key})
  if(DEFINED ${cache} AND NOT "${${cache}}" STREQUAL "")
    set(${out} "${${cache}}" PARENT_SCOPE)
    return()
  endif()
  find_program(path_python3 NAMES python3 NO_CACHE)
  set(imports "")
  foreach(module IN LISTS ARGN)
    string(APPEND imports "import ${module}\n")
  endforeach()
  foreach(candidate /usr/bin/python3 ${path_python3})
    if(EXISTS "${candidate}")
      execute_process(COMMAND "${candidate}" -c "${imports}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(NOT failed)
        set(${cache} "${candidate}" CACHE INTERNAL "Python 3 with ${ARGN}")
        set(${out} "${candidate}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# A test that says what is missing, so that a build without the packages
# still tells instead of passing quietly.
function(corvane_missing_python_test name what)
  add_test(NAME ${name} COMMAND sh -c "echo 'no python3 with ${what}: run scripts/install-deps.sh' >&2; exit 1")
endfunction()

# The environment a Python process needs to load the sanitizer-built
# library: the sanitizer's run-time library first (the interpreter itself is
# not instrumented), and no leak report of the interpreter's own memory.
function(corvane_python_sanitizer_env out)
  set(env)
  if(CORVANE_SANITIZE OR CORVANE_TSAN)
    if(CORVANE_SANITIZE)
      set(runtime libasan.so)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(runtime libclang_rt.asan-x86_64.so)
      endif()
      list(APPEND env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
    else()
      set(runtime libtsan.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE preload OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${preload}" AND EXISTS "${preload}")
      list(APPEND env "LD_PRELOAD=${preload}")
    endif()
  endif()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()
