cmake_minimum_required(VERSION 3.25)
# The Windows program explores a DLL built for it as the Linux one explores a
# library: guided by the DLL's own edges, found through its PE sections, with
# the report naming its functions from its COFF symbols; and a fault planted
# in the tag the fixture reads byte by byte is found from nothing, shrunk
# and replayed.
#   cmake -DRUNNER=... -DPROGRAM=... -DDEEP=... -DWORK=... -P explore_windows.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${RUNNER} ${PROGRAM} --explore 15 ${DEEP} --jobs 2 --seed 1
                        --report ${WORK}/coverage.txt
                WORKING_DIRECTORY ${WORK} INPUT_FILE /dev/null OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 240)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the clean DLL explored ended with ${status}:\n${out}\n${err}")
endif()
string(REGEX MATCH "explored [0-9]+ runs in [0-9.]+ s \\([0-9]+ runs/s\\): ([0-9]+) of ([0-9]+) edges reached"
       last "${out}")
if(NOT last OR CMAKE_MATCH_1 EQUAL 0 OR CMAKE_MATCH_2 EQUAL 0)
  message(FATAL_ERROR "no edges reached, or none known:\n${out}\n${err}")
endif()
message(STATUS "${last}")
file(READ ${WORK}/coverage.txt report)
string(REGEX MATCH " +[1-9][0-9]* +[0-9]+ +[0-9]+%  [^\n]*Deep::DrawSettings" page "${report}")
if(NOT page)
  message(FATAL_ERROR "the report names no page function reached:\n${report}")
endif()

# The tag's fault, from nothing: each run in the script server's one
# process, a session of its own, one after another.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DEEP_FAULT=tag
                        ${RUNNER} ${PROGRAM} --explore 120 ${DEEP} --jobs 2 --seed 1
                        --validate-out ${WORK}/out
                WORKING_DIRECTORY ${WORK} INPUT_FILE /dev/null OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 400)
if(NOT status EQUAL 1 OR NOT EXISTS ${WORK}/out/explore-1.sim)
  message(FATAL_ERROR "the tag's fault was not found (${status}):\n${out}\n${err}")
endif()
string(FIND "${out}" "plugin Deep crashed in its value-change handler of deep_tag" named)
if(named EQUAL -1)
  message(FATAL_ERROR "the failure is not the tag's:\n${out}")
endif()
file(STRINGS ${WORK}/out/explore-1.sim lines REGEX "^[^#]")
list(LENGTH lines count)
if(count GREATER 3)
  message(FATAL_ERROR "not shrunk: ${count} lines\n${lines}")
endif()
message(STATUS "${out}")
