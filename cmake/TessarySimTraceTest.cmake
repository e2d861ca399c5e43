# One trace test of tessary_add_trace_test: the program run on the script,
# its trace written to OUTPUT in the build folder (not shown), what it says on
# standard error shown (a difference from the stored trace is a unified diff
# there), and its exit status the test's. With TESSARY_EXPECT_UPDATE=1 in the
# environment, the trace (and the frames) are stored anew instead of compared,
# and what was stored is said.
#   cmake -DPROGRAM=... [-DRUNNER=...] -DARGUMENTS=... -DEXPECT=... -DOUTPUT=...
#         [-DFRAMES=... -DFRAMES_OUT=... -DTOLERANCE=...] [-DPICTURES=OFF]
#         -P TessarySimTraceTest.cmake
set(arguments ${ARGUMENTS} --expect ${EXPECT})
set(update "$ENV{TESSARY_EXPECT_UPDATE}")
set(stored "${EXPECT}")
if(FRAMES)
  if(PICTURES)
    file(REMOVE_RECURSE ${FRAMES_OUT})
    list(APPEND arguments --frames ${FRAMES_OUT} --expect-frames ${FRAMES})
    if(TOLERANCE)
      list(APPEND arguments --frame-tolerance ${TOLERANCE})
    endif()
    string(APPEND stored " and the frames in ${FRAMES}")
  else()
    message(STATUS "this build makes no pictures: the trace alone is compared, not the frames "
                   "in ${FRAMES}")
  endif()
endif()
if(update STREQUAL "1")
  list(APPEND arguments --expect-update)
endif()
execute_process(COMMAND ${RUNNER} ${PROGRAM} ${arguments} OUTPUT_FILE ${OUTPUT}
                ERROR_VARIABLE said RESULT_VARIABLE status)
if(said)
  message("${said}")
endif()
if(NOT status EQUAL 0)
  if(NOT update STREQUAL "1")
    # One text: a list's parts would be joined by ';'.
    string(CONCAT hint "; after a deliberate change, TESSARY_EXPECT_UPDATE=1 ctest stores this "
                  "run's trace as the expected one")
  endif()
  message(FATAL_ERROR "exit status ${status}; the run's trace is ${OUTPUT}${hint}")
endif()
if(update STREQUAL "1")
  message(STATUS "TESSARY_EXPECT_UPDATE=1: stored ${stored}")
endif()
