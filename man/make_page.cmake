# Writes one man page with help2man. Run with -DHELP2MAN= -DPROGRAM=
# -DDESCRIPTION= -DVERSION= -DINCLUDE= -DSUBCOMMANDS=ON|OFF -DOUTPUT=.
# With SUBCOMMANDS, each subcommand's --help (two levels deep) goes into a
# COMMANDS section, read from the "Subcommands:" list of the parent's help.

# The program's help, or a stop that says why there is none. It is started
# by its name from PATH, so that its usage lines name it without the build
# folder.
function(help_of out)
  execute_process(COMMAND ${program_name} ${ARGN} --help
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed)
    string(REPLACE ";" " " words "${ARGN}")
    message(FATAL_ERROR "${PROGRAM} ${words} --help failed (${failed}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names listed under "Subcommands:" up to the next blank line.
function(subcommands_of out text)
  string(REPLACE "\n" ";" lines "${text}")
  set(names)
  set(inside OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Subcommands:")
      set(inside ON)
    elseif(inside AND line MATCHES "^  ([A-Za-z0-9][A-Za-z0-9_-]*)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(inside AND NOT line MATCHES "^ ")
      set(inside OFF)
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# A subcommand's help without its "Global options:" list, which the page's
# OPTIONS section tells once.
function(without_global_options out text)
  string(REGEX REPLACE "\nGlobal options:\n([^\n]+\n)*" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as roff in no-fill mode: backslashes escaped, and no line taken
# for a request or for a section of help2man's include file.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'[/])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The help wraps at $COLUMNS (see corvane --help): the subcommands' help
# goes into the page as it is, indented by the page's 7 columns, so it is
# made that much narrower than the 80 a man page reads at.
set(ENV{COLUMNS} 73)

get_filename_component(program_name ${PROGRAM} NAME)
get_filename_component(program_dir ${PROGRAM} DIRECTORY)
set(ENV{PATH} "${program_dir}:$ENV{PATH}")
set(includes --include=${INCLUDE})
if(SUBCOMMANDS)
  help_of(top)
  subcommands_of(commands "${top}")
  set(section "[COMMANDS]\nEach command has its own options; \\fB${program_name} \\fICOMMAND\\fB --help\\fR prints them. The options of OPTIONS work in every command, before and after its name.\n")
  foreach(command IN LISTS commands)
    help_of(text ${command})
    without_global_options(shown "${text}")
    as_roff(body "${shown}")
    string(APPEND section ".SS \"${program_name} ${command}\"\n.nf\n${body}.fi\n")
    subcommands_of(inner "${text}")
    foreach(sub IN LISTS inner)
      help_of(text ${command} ${sub})
      without_global_options(text "${text}")
      as_roff(body "${text}")
      string(APPEND section ".SS \"${program_name} ${command} ${sub}\"\n.nf\n${body}.fi\n")
    endforeach()
  endforeach()
  file(WRITE ${OUTPUT}.commands.h2m "${section}")
  # First, so that COMMANDS comes before the hand-written sections.
  set(includes --include=${OUTPUT}.commands.h2m ${includes})
endif()

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 "--manual=User Commands" "--source=Corvane ${VERSION}"
          "--version-string=${VERSION}" "--name=${DESCRIPTION}" ${includes} --output=${OUTPUT}.tmp ${PROGRAM}
  RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "help2man for ${PROGRAM} failed: ${errors}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
