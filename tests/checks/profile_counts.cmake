cmake_minimum_required(VERSION 3.25)
# The Windows program counts what a plugin DLL does inside its calls through
# the DLL's imports and those of the C runtime DLL it imports: Skyvane
# allocates nothing and makes no system call a frame after warm-up; the fault
# fixture's allocating, sleeping, printing and file-reading drawables pass
# their budgets and fail a strict run, as on Linux (stdio's calls are the C
# runtime's own).
#   cmake -DRUNNER=... -DPROGRAM=... -DSKYVANE=... -DFAULTY=... -DWORK=... -P profile_counts.cmake
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/forty.sim "game on\ncars 2\ntime 5\nsettings open\nframe 40 0.1\n")
set(zero drawable=0,page=0)
# fault|plugin|budgets|status|what standard error says
set(cases
  "none|${SKYVANE}|--budget-allocations ${zero} --budget-system-calls ${zero} --budget-locks ${zero}|0|Skyvane      drawable                          30 "
  "allocate|${FAULTY}|--budget-allocations drawable=0|3|plugin Faulty: drawable made 1 heap allocations in one call after warm-up"
  "sleep|${FAULTY}|--budget-system-calls drawable=0|3|plugin Faulty: drawable made 1 system calls in one call after warm-up"
  "sleep|${FAULTY}|--budget drawable=500|3|plugin Faulty: drawable took "
  "print|${FAULTY}|--budget-system-calls drawable=0|3|plugin Faulty: drawable made 1 system calls in one call after warm-up"
  "readfile|${FAULTY}|--budget-system-calls drawable=2|3|plugin Faulty: drawable made 3 system calls in one call after warm-up"
  "readfile|${FAULTY}|--budget-allocations drawable=0|3|plugin Faulty: drawable made ")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 fault)
  list(GET parts 1 plugin)
  list(GET parts 2 budgets)
  list(GET parts 3 expected)
  list(GET parts 4 said)
  separate_arguments(budgets UNIX_COMMAND "${budgets}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env FAULTY_PLUGIN=${fault}
                          FAULTY_FILE=${WORK}/forty.sim
                          ${RUNNER} ${PROGRAM} --no-config --plugin ${plugin} --strict --profile
                          ${budgets} --trace ${WORK}/forty.sim
                  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL expected)
    message(FATAL_ERROR "${fault} ${budgets}: exit status ${status}, expected ${expected}\n${err}")
  endif()
  string(FIND "${err}" "${said}" at)
  string(FIND "${err}" "not counted" uncounted)
  if(at EQUAL -1 OR NOT uncounted EQUAL -1)
    message(FATAL_ERROR "${fault} ${budgets}: \"${said}\" not said, or nothing counted:\n${err}")
  endif()
  message(STATUS "${fault} ${budgets}: ${err}")
endforeach()
