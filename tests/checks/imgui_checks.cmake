cmake_minimum_required(VERSION 3.25)
# The Windows program checks what the Linux one checks: Dear ImGui's own
# assertions are on in its copies, so a page that leaves a style colour
# pushed stops the frame, and --validate fails it with Dear ImGui's words in
# its report, as on Linux.
#   cmake -DRUNNER=... -DPROGRAM=... -DFAULTY=... -DWORK=... -P imgui_checks.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env FAULTY_PLUGIN=unpopped
                        ${RUNNER} ${PROGRAM} --validate ${FAULTY} --strictness 2 --seed 5
                        --validate-out ${WORK}/out --report ${WORK}/report.json
                INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "--validate of a page that leaves a style colour pushed: exit status "
                      "${status}, expected 1\n${out}\n${err}")
endif()
string(FIND "${out}" "FAIL variables: plugin Faulty crashed in its settings page: SIGABRT" failed)
if(failed EQUAL -1)
  message(FATAL_ERROR "the variables test did not fail on the page's unpopped colour:\n${out}")
endif()
file(READ ${WORK}/report.json report)
string(FIND "${report}" "PushStyleColor/PopStyleColor Mismatch" said)
if(said EQUAL -1)
  message(FATAL_ERROR "the report does not carry Dear ImGui's words:\n${report}")
endif()
message(STATUS "${out}")
