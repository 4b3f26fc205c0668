# Runs the effreport binary once in a fresh working directory and compares
# its standard output, the files it leaves and its exit status byte for byte
# with the expected ones.
#
#   cmake -DEFFREPORT=<binary> -DCASE_FILE=<case> -DWORK_DIR=<dir> -P run_case.cmake
#
# The case file sets:
#   COPY      "<source>|<name>" pairs: files copied into the directory first
#   SYMLINK   "<target>|<name>" pairs, HARDLINK likewise
#   ARGS      the command-line arguments
#   STDIN     a file given as standard input, a name in the directory or an
#             absolute path (none: the caller's)
#   STATUS    the expected exit status
#   STDOUT    the file holding the expected standard output
#   MESSAGE   a line expected on standard output after STDOUT's content
#   STDERR    a line expected on standard error, the whole of it (none: not
#             looked at)
#   EXPECT    "<name>|<file>" pairs: files that must exist with that content
#   ABSENT    names that must not exist afterwards
# The working directory is removed at the end, whatever the outcome.

include(${CASE_FILE})

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/run)
set(run ${WORK_DIR}/run)

foreach(pair IN LISTS COPY)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  file(COPY_FILE ${source} ${run}/${name})
endforeach()
foreach(pair IN LISTS SYMLINK)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 name)
  file(CREATE_LINK ${target} ${run}/${name} SYMBOLIC)
endforeach()
foreach(pair IN LISTS HARDLINK)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 name)
  file(CREATE_LINK ${run}/${target} ${run}/${name})
endforeach()

set(input_file "")
if(NOT STDIN STREQUAL "")
  cmake_path(ABSOLUTE_PATH STDIN BASE_DIRECTORY ${run})
  set(input_file INPUT_FILE ${STDIN})
endif()
execute_process(
  COMMAND ${EFFREPORT} ${ARGS}
  WORKING_DIRECTORY ${run}
  ${input_file}
  OUTPUT_FILE ${WORK_DIR}/stdout
  ERROR_VARIABLE stderr
  RESULT_VARIABLE status)

set(failures "")
if(NOT status STREQUAL "${STATUS}")
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()

function(compare label actual expected)
  if(NOT EXISTS ${actual})
    set(failures "${failures}${label}: missing\n" PARENT_SCOPE)
    return()
  endif()
  file(READ ${actual} actual_hex HEX)
  file(READ ${expected} expected_hex HEX)
  if(NOT actual_hex STREQUAL expected_hex)
    file(READ ${actual} actual_text)
    file(READ ${expected} expected_text)
    set(failures "${failures}${label} differs\n--- got:\n${actual_text}\n--- expected:\n${expected_text}\n"
        PARENT_SCOPE)
  endif()
endfunction()

set(expected_stdout ${STDOUT})
if(NOT MESSAGE STREQUAL "")
  file(READ ${STDOUT} expected_text)
  set(expected_stdout ${WORK_DIR}/expected-stdout)
  file(WRITE ${expected_stdout} "${expected_text}${MESSAGE}\n")
endif()
compare("standard output" ${WORK_DIR}/stdout ${expected_stdout})
if(NOT STDERR STREQUAL "" AND NOT stderr STREQUAL "${STDERR}\n")
  string(APPEND failures "standard error differs\n--- got:\n${stderr}\n--- expected:\n${STDERR}\n")
endif()
foreach(pair IN LISTS EXPECT)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 expected)
  compare("file ${name}" ${run}/${name} ${expected})
endforeach()
foreach(name IN LISTS ABSENT)
  if(EXISTS ${run}/${name} OR IS_SYMLINK ${run}/${name})
    string(APPEND failures "file ${name} should not exist\n")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
