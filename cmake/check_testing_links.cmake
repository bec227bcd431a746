# The test support (testing/, target corvane_testing) is for tests,
# benchmarks and fuzz targets only: what a user installs must never carry
# it. Each install(TARGETS) of install.cmake names its targets to
# corvane_installed(); after every folder is read, corvane_check_testing_links()
# walks what each of them links, directly or through other targets, and
# stops the configuration when corvane_testing is among them.

function(corvane_installed)
  set_property(GLOBAL APPEND PROPERTY CORVANE_INSTALLED_TARGETS ${ARGN})
endfunction()

# The targets named by a link list, generator expressions that wrap one
# target ($<BUILD_INTERFACE:x>, $<TARGET_OBJECTS:x>, $<LINK_ONLY:x>) opened.
function(corvane_linked_targets out)
  set(found)
  foreach(item IN LISTS ARGN)
    while(item MATCHES "^\\$<[A-Z_]+:(.*)>$")
      set(item "${CMAKE_MATCH_1}")
    endwhile()
    if(TARGET "${item}")
      list(APPEND found "${item}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# FATAL_ERROR naming the chain when target reaches forbidden.
function(corvane_refuse_link target forbidden chain)
  get_property(seen GLOBAL PROPERTY CORVANE_LINK_WALK_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVANE_LINK_WALK_SEEN ${target})
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  corvane_linked_targets(linked ${links})
  foreach(next IN LISTS linked)
    if(next STREQUAL forbidden)
      message(FATAL_ERROR "${chain} -> ${next}: an installed target links the test support ${forbidden}")
    endif()
    corvane_refuse_link(${next} ${forbidden} "${chain} -> ${next}")
  endforeach()
endfunction()

function(corvane_check_testing_links)
  get_property(installed GLOBAL PROPERTY CORVANE_INSTALLED_TARGETS)
  foreach(target IN LISTS installed)
    set_property(GLOBAL PROPERTY CORVANE_LINK_WALK_SEEN "")
    corvane_refuse_link(${target} corvane_testing "${target}")
  endforeach()
endfunction()
