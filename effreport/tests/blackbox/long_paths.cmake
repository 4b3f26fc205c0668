# Paths longer than 1023 characters are used whole: a listing and a report
# deep in a directory tree are read and written, and a path the system
# refuses is named whole in the message.
#
#   cmake -DEFFREPORT=<binary> -DLISTING=<listing> -DREPORT=<expected report> -DWORK_DIR=<dir> -P long_paths.cmake

file(REMOVE_RECURSE ${WORK_DIR})
string(REPEAT "d" 120 component)
set(deep ".")
foreach(i RANGE 1 9)
  string(APPEND deep "/${component}${i}")
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR}/${deep})
file(COPY_FILE ${LISTING} ${WORK_DIR}/${deep}/listing.txt)
set(failures "")

execute_process(
  COMMAND ${EFFREPORT} ${deep}/listing.txt ${deep}/report.txt
  WORKING_DIRECTORY ${WORK_DIR}
  OUTPUT_VARIABLE out
  RESULT_VARIABLE status)
file(READ ${REPORT} expected)
string(LENGTH "${deep}/listing.txt" length)
if(length LESS 1024)
  string(APPEND failures "test path too short: ${length}\n")
endif()
if(NOT status STREQUAL "0" OR NOT out STREQUAL expected)
  string(APPEND failures "deep listing: status ${status}, output:\n${out}\n")
endif()
if(EXISTS ${WORK_DIR}/${deep}/report.txt)
  file(READ ${WORK_DIR}/${deep}/report.txt written)
endif()
if(NOT written STREQUAL expected)
  string(APPEND failures "deep report file differs:\n${written}\n")
endif()

string(REPEAT "${component}/" 40 refused)
string(APPEND refused "listing.txt")
execute_process(
  COMMAND ${EFFREPORT} ${refused}
  WORKING_DIRECTORY ${WORK_DIR}
  OUTPUT_VARIABLE out
  RESULT_VARIABLE status)
if(NOT status STREQUAL "255" OR NOT out STREQUAL "Can't open input file |${refused}|\n")
  string(APPEND failures "refused path: status ${status}, output:\n${out}\n")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
