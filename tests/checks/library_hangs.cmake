cmake_minimum_required(VERSION 3.25)
# The Windows program ends a hang in a plugin DLL's own code as the Linux one
# does: a global's constructor (run under the loader's lock) or destructor
# that never returns ends the run in the timeout, status 124, named, and the
# frames run before a hang at the close kept.
#   cmake -DRUNNER=... -DPROGRAM=... -DHOSTILE=... -DWORK=... -P library_hangs.cmake
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/five.sim "game on\ncars 1\nframe 5\n")
# where|what standard error says|whether the frames ran
set(cases
  "constructor|hung while its library was opened: no return in 1 s|no"
  "destructor|plugin Hostile hung while its library was closed: no return in 1 s|yes")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 where)
  list(GET parts 1 said)
  list(GET parts 2 frames)
  # The timeout only keeps a failing check from hanging the suite.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env HOSTILE_PLUGIN=crash HOSTILE_SIGNAL=HANG
                          HOSTILE_CRASH=${where}
                          ${RUNNER} ${PROGRAM} --no-config --callback-timeout 1 --plugin ${HOSTILE}
                          --trace ${WORK}/five.sim
                  INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status TIMEOUT 40)
  if(NOT status EQUAL 124)
    message(FATAL_ERROR "${where}: exit status ${status}, expected 124\n${err}")
  endif()
  string(FIND "${err}" "${said}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${where}: \"${said}\" not said:\n${err}")
  endif()
  string(FIND "${out}" "frame 5" ran)
  if(frames STREQUAL "yes" AND ran EQUAL -1)
    message(FATAL_ERROR "${where}: the frames before the hang were lost:\n${out}")
  endif()
  message(STATUS "${where}: ${err}")
endforeach()
