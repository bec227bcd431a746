# Configures the link check project both ways and checks the verdicts.
foreach(link ON OFF)
  set(build ${WORK_DIR}/link-${link})
  file(REMOVE_RECURSE ${build})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CORVANE_SOURCE_DIR}/tests/testing/link_check -B ${build}
                          -DCORVANE_SOURCE_DIR=${CORVANE_SOURCE_DIR} -DLINK_TESTING=${link}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(link AND (status EQUAL 0 OR NOT err MATCHES "program -> helper -> corvane_testing: an installed target links"))
    message(FATAL_ERROR "an installed program that links the test support was let through (${status}):\n${err}")
  endif()
  if(NOT link AND NOT status EQUAL 0)
    message(FATAL_ERROR "a tree whose installed program links no test support was refused:\n${err}")
  endif()
endforeach()
