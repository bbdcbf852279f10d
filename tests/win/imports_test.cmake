# Reads a Windows executable's import table and fails when it statically
# imports a function that Windows 10 version 1607 (build 14393, also Windows
# Server 2016), the oldest Windows the program supports, does not have: such a
# program would not start there at all. Newer functions are looked up at run
# time with a fallback instead.
# Run as: cmake -DOBJDUMP=... -DPROGRAM=... [-DEXPECT=<function>] -P imports_test.cmake
# With EXPECT, the check must refuse the program and name that function.
cmake_minimum_required(VERSION 3.25)

set(too_new
  # user32
  SetProcessDpiAwarenessContext        # 1703
  SetDialogDpiChangeBehavior           # 1703
  GetDialogDpiChangeBehavior           # 1703
  SetDialogControlDpiChangeBehavior    # 1703
  GetDialogControlDpiChangeBehavior    # 1703
  GetDpiFromDpiAwarenessContext        # 1803
  GetSystemDpiForProcess               # 1803
  GetDpiAwarenessContextForProcess     # 1803
  SetThreadDpiHostingBehavior          # 1803
  GetThreadDpiHostingBehavior          # 1803
  GetWindowDpiHostingBehavior          # 1803
  # kernel32
  IsWow64Process2                      # 1709
  VirtualAlloc2                        # 1803
  MapViewOfFile3                       # 1803
  CreatePseudoConsole                  # 1809
  ResizePseudoConsole                  # 1809
  ClosePseudoConsole                   # 1809
  SetProcessDynamicEHContinuationTargets  # 2004
  GetTempPath2W                        # Windows 11, Server 2022
  GetTempPath2A                        # Windows 11, Server 2022
  GetMachineTypeAttributes             # Windows 11
)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}: ${errors}")
endif()
# objdump lists each library ("DLL Name: USER32.dll") and under it one line per
# imported function: hint, then name.
string(REPLACE "\n" ";" lines "${dump}")
set(library "")
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" library)
  elseif(library AND line MATCHES "^\t[0-9a-fA-F]+[ \t]+([0-9]+[ \t]+)?([A-Za-z_][A-Za-z0-9_@]*)$")
    list(APPEND imports "${CMAKE_MATCH_2}")
    set(from_${CMAKE_MATCH_2} "${library}")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no imports read from ${PROGRAM}: the listing's form has changed")
endif()

set(found "")
foreach(name IN LISTS too_new)
  if(name IN_LIST imports)
    list(APPEND found "${name} (${from_${name}})")
  endif()
endforeach()

if(DEFINED EXPECT)
  if(NOT found MATCHES "${EXPECT}")
    message(FATAL_ERROR "the check did not refuse ${PROGRAM}'s import of ${EXPECT}; it found: ${found}")
  endif()
elseif(found)
  list(JOIN found ", " found)
  message(FATAL_ERROR "${PROGRAM} imports what Windows 10 1607 lacks: ${found}")
endif()
