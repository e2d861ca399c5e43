cmake_minimum_required(VERSION 3.25)
# Reads a Windows DLL's export and import tables with objdump and checks them.
#   cmake -DOBJDUMP=... -DDLL=... -DCHECK=exports|imports -P check_pe.cmake
# exports: the export table is the plugin contract, exactly: the descriptor
#   `exports`, getPlugin, deleteMe and the members, vtable and type
#   information of the host's plugin base class; anything else fails.
# imports: the host's functions come from pluginsdk.dll, none of Dear ImGui
#   (the DLL has its own copy), and no C++ runtime DLL is needed (it is linked
#   statically).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${DLL}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

if(CHECK STREQUAL "exports")
  set(expected
    _ZN7Tessary6Plugin13TessaryPlugin6onLoadEv _ZN7Tessary6Plugin13TessaryPlugin8onUnloadEv
    _ZN7Tessary6Plugin13TessaryPluginC1EOS1_ _ZN7Tessary6Plugin13TessaryPluginC1ERKS1_
    _ZN7Tessary6Plugin13TessaryPluginC1Ev _ZN7Tessary6Plugin13TessaryPluginC2EOS1_
    _ZN7Tessary6Plugin13TessaryPluginC2ERKS1_ _ZN7Tessary6Plugin13TessaryPluginC2Ev
    _ZN7Tessary6Plugin13TessaryPluginD1Ev _ZN7Tessary6Plugin13TessaryPluginD2Ev
    _ZN7Tessary6Plugin13TessaryPluginaSEOS1_ _ZN7Tessary6Plugin13TessaryPluginaSERKS1_
    _ZTIN7Tessary6Plugin13TessaryPluginE _ZTVN7Tessary6Plugin13TessaryPluginE
    deleteMe exports getPlugin)
  set(found "")
  set(inTable FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
      set(inTable TRUE)
    elseif(inTable AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(inTable)
      set(inTable FALSE)
    endif()
  endforeach()
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    if(found)
      list(REMOVE_ITEM missing ${found})
    endif()
    message(FATAL_ERROR "${DLL} exports more or less than the contract\n"
                        "  not in the contract: ${extra}\n  missing: ${missing}")
  endif()
  list(LENGTH found count)
  message(STATUS "${DLL}: exactly the contract's ${count} symbols")
elseif(CHECK STREQUAL "imports")
  set(dlls "")
  set(fromSdk "")
  set(current "")
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" current)
      list(APPEND dlls ${current})
    elseif(current STREQUAL "pluginsdk.dll" AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +(.+)$")
      list(APPEND fromSdk "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
      set(current "")
    endif()
  endforeach()
  if(NOT "pluginsdk.dll" IN_LIST dlls)
    message(FATAL_ERROR "${DLL} imports nothing from pluginsdk.dll (imports: ${dlls})")
  endif()
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    if(runtime IN_LIST dlls)
      message(FATAL_ERROR "${DLL} needs ${runtime} beside it: the runtime is not static")
    endif()
  endforeach()
  set(imgui ${fromSdk})
  list(FILTER imgui INCLUDE REGEX "ImGui|ImVec|ImDraw|ImFont")
  if(imgui)
    message(FATAL_ERROR "${DLL} takes Dear ImGui from pluginsdk.dll, not its own copy: ${imgui}")
  endif()
  list(LENGTH fromSdk count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${DLL}: no function is imported from pluginsdk.dll")
  endif()
  message(STATUS "${DLL}: ${count} host functions from pluginsdk.dll; imports ${dlls}")
else()
  message(FATAL_ERROR "CHECK must be exports or imports")
endif()
