# The one recommended sacct command: README.md, the man page and the help
# each show it, exactly, and no other sacct command with its own --format.
#
#   cmake -DEFFREPORT=<binary> -DSOURCE_DIR=<tree> -P recommended_command.cmake

set(command "sacct --allusers --starttime=now-7days --noconvert --parsable2 --format=JobID,User,NCPUS,Start,Elapsed,Timelimit,State,ReqMem,AllocTRES,MaxRSS,TotalCPU,TRESUsageInTot,TRESUsageInMax,JobName | effreport -")

execute_process(COMMAND ${EFFREPORT} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "effreport --help: status ${status}")
endif()
file(READ ${SOURCE_DIR}/README.md readme)
file(READ ${SOURCE_DIR}/man/effreport.1 man)
# The man page's escapes as man shows them.
string(REPLACE "\\-" "-" man "${man}")
string(REPLACE "\\e" "\\" man "${man}")

set(failures "")
foreach(document help readme man)
  set(text "${${document}}")
  # Lines continued by a backslash joined, blanks run together.
  string(REGEX REPLACE "\\\\\n[ ]*" " " text "${text}")
  string(REGEX REPLACE "[ ]+" " " text "${text}")
  # Not a list separator here.
  string(REPLACE ";" "," text "${text}")
  string(FIND "${text}" "${command}" at)
  if(at EQUAL -1)
    string(APPEND failures "${document}: the recommended command is not there\n")
  endif()
  string(REGEX MATCHALL "sacct [^\n]*--format=[^\n]*" shown "${text}")
  foreach(line IN LISTS shown)
    string(FIND "${line}" "${command}" at)
    if(NOT at EQUAL 0)
      string(APPEND failures "${document}: another sacct command: ${line}\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
