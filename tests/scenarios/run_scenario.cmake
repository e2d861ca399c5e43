# Runs a scenario script through tessary-sim, which compares its trace with
# the expected one itself (--expect), and checks the exit status and the error
# message against the files beside the script:
#   NAME.sim       the script
#   NAME.trace     the expected standard output
#   NAME.status    the expected exit status (0 when absent)
#   NAME.stderr    text the standard error must contain (optional)
#   NAME.frames/   the expected frames (optional): the frames of the run are
#                  written to NAME.actual-frames/ in the working folder and compared with them
#                  (--expect-frames), byte for byte: the program draws its
#                  pictures itself, the same on every machine
# RUNNER, when set, runs the program (Wine, for the Windows build). UPDATE, when
# set, stores this run's trace and frames as the expected ones.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
set(pictures)
if(IS_DIRECTORY ${dir}/${name}.frames)
  set(frames ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual-frames)
  file(REMOVE_RECURSE ${frames})
  set(pictures --frames ${frames} --expect-frames ${dir}/${name}.frames)
endif()
set(update)
if(UPDATE)
  set(update --expect-update)
endif()
execute_process(COMMAND ${RUNNER} ${PROGRAM} --no-config --trace ${SCRIPT} --expect ${dir}/${name}.trace
                        ${pictures} ${update}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(expected_status 0)
if(EXISTS ${dir}/${name}.status)
  file(STRINGS ${dir}/${name}.status expected_status)
endif()
if(NOT status STREQUAL expected_status)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${out}")
  message(FATAL_ERROR "exit status ${status}, expected ${expected_status}; the actual trace is in ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual\n${err}")
endif()
if(EXISTS ${dir}/${name}.stderr)
  file(READ ${dir}/${name}.stderr expected_err)
  string(STRIP "${expected_err}" expected_err)
  string(FIND "${err}" "${expected_err}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "standard error lacks \"${expected_err}\":\n${err}")
  endif()
endif()
