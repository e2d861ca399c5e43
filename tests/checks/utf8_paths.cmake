cmake_minimum_required(VERSION 3.25)
# A data folder, configuration file and script whose names are not ASCII: the
# Windows simulator reads and writes them where they are named.
#   cmake -DRUNNER=... -DPROGRAM=... -DWORK=... -P utf8_paths.cmake
set(folder "${WORK}/Données ünïcode 設定")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY "${folder}/data")
set(config "${folder}/réglages.cfg")
set(script "${folder}/scénario.sim")
file(WRITE "${script}" "skyvane_barlen 42\nwriteconfig\n")
execute_process(COMMAND ${RUNNER} ${PROGRAM} --data "${folder}/data" --config "${config}"
                        --trace "${script}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${out}\n${err}")
endif()
string(FIND "${out}" "console wrote ${config}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "\"wrote ${config}\" not said:\n${out}")
endif()
if(NOT EXISTS "${config}")
  message(FATAL_ERROR "${config} was not written:\n${out}")
endif()
file(READ "${config}" stored)
string(FIND "${stored}" "skyvane_barlen \"42\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${config} lacks the value:\n${stored}")
endif()
file(GLOB left "${folder}/.*")
if(left)
  message(FATAL_ERROR "temporary files left behind: ${left}")
endif()
# Read back at the next start.
file(WRITE "${script}" "skyvane_barlen\n")
execute_process(COMMAND ${RUNNER} ${PROGRAM} --data "${folder}/data" --config "${config}"
                        --trace "${script}"
                OUTPUT_VARIABLE out RESULT_VARIABLE status)
string(FIND "${out}" "console skyvane_barlen \"42\"" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the stored value was not read back (status ${status}):\n${out}")
endif()
