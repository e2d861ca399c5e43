# The plugin kit as a plugin developer uses it: the build installed into a
# temporary prefix, the template copied out of the tree and built against it
# with find_package(TessarySim) and tessary_add_plugin, its library checked
# with --check-plugin and run by the installed program on its script (the
# trace must be the template's stored one), then its own trace test run with
# ctest; on Linux also built without CMake, through the pkg-config file.
#   BUILD     the build tree           WORK   a scratch folder
#   TEMPLATE  templates/plugin         SYSTEM Linux or Windows
#   RUNNER    the runner of Windows programs (Windows)
set(prefix ${WORK}/kit)
set(hello ${WORK}/hello)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(COPY ${TEMPLATE}/ DESTINATION ${hello})

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${hello}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  # The program says why whenever it fails. Under Wine, a run that ended
  # with no word at all on either output (seen once in some hundreds, status
  # 1) never reached it to say anything: it runs once more, with Wine's own
  # errors shown, and what the first did is said.
  if(NOT status EQUAL 0 AND SYSTEM STREQUAL "Windows" AND out STREQUAL "" AND err STREQUAL "")
    message(STATUS "${what}: ended with status ${status} and no output at all under Wine; "
                   "once more, with Wine's errors shown")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=err+all ${ARGN}
                    WORKING_DIRECTORY ${hello}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    message(STATUS "${what}: status ${status} the second time; Wine said:\n${err}")
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(SYSTEM STREQUAL "Windows")
  set(configure -DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/TessarySim/mingw-w64.cmake)
  set(library ${hello}/build/hello.dll)
  set(program ${RUNNER} ${prefix}/bin/tessary-sim.exe)
else()
  set(configure -DCMAKE_PREFIX_PATH=${prefix})
  set(library ${hello}/build/libhello.so)
  set(program ${prefix}/bin/tessary-sim)
endif()
run("configuring the template" ${CMAKE_COMMAND} -S ${hello} -B ${hello}/build ${configure})
run("building the template" ${CMAKE_COMMAND} --build ${hello}/build)

# Its library keeps the contract: the installed program says so.
run("--check-plugin" ${program} --check-plugin ${library})
string(FIND "${out}" "the library keeps the contract" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the template's library does not keep the contract:\n${out}")
endif()

# Run by the installed program: the trace the template stores.
run("the installed program" ${program} --no-config --plugin ${library} --trace
    ${hello}/tests/hello.sim)
file(READ ${TEMPLATE}/tests/hello.trace expected)
if(NOT out STREQUAL expected)
  file(WRITE ${WORK}/hello.actual "${out}")
  message(FATAL_ERROR "the template's trace differs from tests/hello.trace; it is in "
                      "${WORK}/hello.actual")
endif()

# Its own tests: the trace tests (one with frames), the validation.
run("the template's ctest" ${CMAKE_CTEST_COMMAND} --test-dir ${hello}/build --output-on-failure)

# Each trace test has a ctest TIMEOUT (60 s unless said) and its label.
run("the template's tests listed" ${CMAKE_CTEST_COMMAND} --test-dir ${hello}/build
    --show-only=json-v1)
string(JSON tests_count LENGTH "${out}" tests)
set(timed 0)
math(EXPR last "${tests_count} - 1")
foreach(i RANGE ${last})
  string(JSON test_name GET "${out}" tests ${i} name)
  string(JSON properties GET "${out}" tests ${i} properties)
  string(FIND "${properties}" "\"TIMEOUT\"" has_timeout)
  # Its calls time out first, at half of it: a hung call is named.
  string(JSON test_command GET "${out}" tests ${i} command)
  string(FIND "${test_command}" "--callback-timeout;30;" calls_timed)
  if(test_name MATCHES "^hello\\.(trace|page|frames)$" AND NOT has_timeout EQUAL -1
     AND NOT calls_timed EQUAL -1)
    math(EXPR timed "${timed} + 1")
  endif()
endforeach()
if(NOT timed EQUAL 3)
  message(FATAL_ERROR "the template's trace tests do not all have a TIMEOUT and calls timed at "
                      "half of it:\n${out}")
endif()

# A trace test with frames and nothing stored fails; TESSARY_EXPECT_UPDATE=1
# stores them, and then it passes.
file(REMOVE_RECURSE ${hello}/tests/frames)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${hello}/build -R "^hello.frames$"
                --output-on-failure
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
# Both programs make the same pictures: the template's stored frames, made
# on Linux, passed under Wine above too.
if(status EQUAL 0)
  message(FATAL_ERROR "the frames test passed with no frames stored:\n${out}")
endif()
# The hint reads as one sentence, no list's ';' in it (CMake wraps the
# message's lines: they are read joined).
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
string(FIND "${flat}" "; after a deliberate change, TESSARY_EXPECT_UPDATE=1 ctest stores this run's trace as the expected one" hinted)
if(hinted EQUAL -1)
  message(FATAL_ERROR "the failing frames test gives no whole hint:\n${out}")
endif()
run("storing the frames" ${CMAKE_COMMAND} -E env TESSARY_EXPECT_UPDATE=1
    ${CMAKE_CTEST_COMMAND} --test-dir ${hello}/build -R "^hello.frames$" -V)
string(FIND "${out}" "TESSARY_EXPECT_UPDATE=1: stored ${hello}/tests/frames.trace and the frames in ${hello}/tests/frames" said)
if(said EQUAL -1 OR NOT EXISTS ${hello}/tests/frames/frame-00002.png)
  message(FATAL_ERROR "TESSARY_EXPECT_UPDATE=1 did not store the frames or say so:\n${out}")
endif()
run("the frames test once stored" ${CMAKE_CTEST_COMMAND} --test-dir ${hello}/build
    -R "^hello.frames$" --output-on-failure)

# A plugin class whose first base is not the plugin base class does not
# compile with TESSARY_DECLARE_PLUGIN, and the message names the rule.
set(swapped ${WORK}/declared-swapped)
file(COPY ${TEMPLATE}/ DESTINATION ${swapped})
file(READ ${swapped}/hello.cpp source)
string(REPLACE "class Hello : public Tessary::Plugin::TessaryPlugin, public Tessary::Plugin::PluginSettingsWindow {"
               "class Hello : public Tessary::Plugin::PluginSettingsWindow, public Tessary::Plugin::TessaryPlugin {"
               swapped_source "${source}")
if(swapped_source STREQUAL source)
  message(FATAL_ERROR "the template's class no longer reads as this test expects")
endif()
file(WRITE ${swapped}/hello.cpp "${swapped_source}")
run("configuring the template with swapped bases" ${CMAKE_COMMAND} -S ${swapped}
    -B ${swapped}/build ${configure})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${swapped}/build OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE status)
string(FIND "${out}${err}" "Tessary::Plugin::TessaryPlugin must be the first base of the plugin's class" named)
if(status EQUAL 0 OR named EQUAL -1)
  message(FATAL_ERROR "a class with swapped bases compiled, or without naming the rule:\n${out}\n${err}")
endif()

# A library that breaks the contract all the same (its exports written by
# hand) fails the build with --check-plugin's report, and is removed.
set(unchecked ${WORK}/hand-written)
file(COPY ${TEMPLATE}/ DESTINATION ${unchecked})
file(COPY_FILE ${SWAPPED} ${unchecked}/hello.cpp)
run("configuring a plugin with hand-written exports and swapped bases" ${CMAKE_COMMAND}
    -S ${unchecked} -B ${unchecked}/build ${configure})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${unchecked}/build OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE status)
string(FIND "${out}${err}" "the library breaks the contract" broken)
string(REPLACE ${hello}/build ${unchecked}/build unchecked_library ${library})
if(status EQUAL 0 OR broken EQUAL -1 OR EXISTS ${unchecked_library})
  message(FATAL_ERROR "a library with swapped bases was built and kept:\n${out}\n${err}")
endif()

# The template's CI script, on Linux against the installed kit.
if(NOT SYSTEM STREQUAL "Windows")
  set(ci ${WORK}/ci)
  file(COPY ${TEMPLATE}/ DESTINATION ${ci})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TESSARY_SIM_KIT=${prefix} --unset=TESSARY_SIM_WINDOWS_KIT
                          sh ${ci}/ci/build-and-test.sh
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(FIND "${out}" "== all passed" passed)
  if(NOT status EQUAL 0 OR passed EQUAL -1)
    message(FATAL_ERROR "the template's CI script failed (${status}):\n${out}\n${err}")
  endif()
  # It explores the plugin built for it, guided by its code's edges.
  string(REGEX MATCH "explored [0-9]+ runs in [0-9.]+ s \\([0-9]+ runs/s\\): [1-9][0-9]* of [0-9]+ edges reached"
         explored "${out}")
  if(NOT explored)
    message(FATAL_ERROR "the template's CI script explored nothing guided:\n${out}\n${err}")
  endif()
endif()

# An ordinary plugin uses the C++ library: the template with string
# operations, at two standards and two optimisation levels, loads and runs as
# the template does. Its strings must come from the C++ library, never from
# the SDK library's own copies, which the host does not lend.
file(READ ${hello}/hello.cpp source)
string(REPLACE [[cvars->log("Hello loaded");]]
               [[std::string said = "loaded";
        said.insert(0, "Hello ");
        std::string moved = std::move(said);
        cvars->log(moved + std::string());]] strings_source "${source}")
if(strings_source STREQUAL source)
  message(FATAL_ERROR "the template's onLoad no longer logs \"Hello loaded\"")
endif()
file(READ ${hello}/CMakeLists.txt lists)
foreach(standard 17 20)
  foreach(level -O0 -O2)
    set(variant ${WORK}/strings-${standard}${level})
    file(COPY ${TEMPLATE}/ DESTINATION ${variant})
    file(WRITE ${variant}/hello.cpp "${strings_source}")
    string(REPLACE "set(CMAKE_CXX_STANDARD 20)" "set(CMAKE_CXX_STANDARD ${standard})" variant_lists
                   "${lists}")
    file(WRITE ${variant}/CMakeLists.txt "${variant_lists}")
    run("configuring the template at C++${standard} ${level}" ${CMAKE_COMMAND} -S ${variant}
        -B ${variant}/build ${configure} -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=${level})
    run("building the template at C++${standard} ${level}" ${CMAKE_COMMAND} --build
        ${variant}/build)
    string(REPLACE ${hello}/build ${variant}/build variant_library ${library})
    run("--check-plugin at C++${standard} ${level}" ${program} --check-plugin ${variant_library})
    string(FIND "${out}" "the library keeps the contract" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the template with strings at C++${standard} ${level} does not keep "
                          "the contract:\n${out}")
    endif()
    run("the template with strings at C++${standard} ${level}" ${program} --no-config --plugin
        ${variant_library} --trace ${hello}/tests/hello.sim)
    if(NOT out STREQUAL expected)
      file(WRITE ${variant}/hello.actual "${out}")
      message(FATAL_ERROR "the template with strings at C++${standard} ${level} runs otherwise; "
                          "its trace is in ${variant}/hello.actual")
    endif()
  endforeach()
endforeach()

# Without CMake: the pkg-config file's flags.
if(NOT SYSTEM STREQUAL "Windows")
  file(GLOB_RECURSE pc ${prefix}/lib/tessary-sim.pc)
  get_filename_component(pc_dir "${pc}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run("pkg-config" pkg-config --cflags --libs tessary-sim)
  separate_arguments(flags UNIX_COMMAND "${out}")
  run("pkg-config" pkg-config --variable=plugin_cflags tessary-sim)
  separate_arguments(plugin_flags UNIX_COMMAND "${out}")
  list(APPEND flags ${plugin_flags})
  run("pkg-config" pkg-config --variable=plugin_base tessary-sim)
  string(STRIP "${out}" base)
  run("building with pkg-config" c++ -std=c++20 -shared -fPIC -o ${WORK}/libhello-pc.so
      ${hello}/hello.cpp ${base} ${flags})
  run("--check-plugin on the pkg-config build" ${program} --check-plugin ${WORK}/libhello-pc.so)
endif()
