# The SDK library's export list on Windows, written before it is linked:
# every symbol its objects define of the host's classes and functions and of
# Dear ImGui (the one copy the program's parts use), none of the C++
# library's template instances, fmt's or stb's, which a plugin must take from
# its own runtime. The Linux library shows the same (simulator/pluginsdk.map).
#   NM       the toolchain's nm    OBJECTS  the library's objects
#   OUTPUT   the .def file
set(exported)
# The classes of the host's headers, in the global namespace.
string(JOIN "|" wrappers ActorWrapper ArrayWrapper CanvasWrapper CarWrapper CVarManagerWrapper
       CVarWrapper GameEventWrapper GameWrapper ServerWrapper VehicleWrapper WorldInfoWrapper)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -g --defined-only --format=posix ${object}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "NAME TYPE VALUE SIZE": functions, data and read-only data; names of
    # Tessary::, the host's headers' classes and Im*, with their vtables,
    # typeinfo and guards.
    if(line MATCHES "^(_Z(T[VIST]|GV)?N?K?[0-9]+(Tessary|Im|${wrappers})[^ ]*|GImGui) [TDRB] ")
      list(APPEND exported ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES exported)
list(SORT exported)
list(JOIN exported "\n" body)
set(text "EXPORTS\n${body}\n")
# Written only when it changes: the link depends on nothing else of it.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} before)
endif()
if(NOT "${before}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
