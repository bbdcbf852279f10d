# The KORVENA_WEBVIEW2_LOADER option on a small program: the given library is
# copied beside the built executable and installed into bin/ beside it; a file
# that is not an x64 library stops the configuration with a clear message.
# Run as: cmake -DKORVENA_SOURCE=... -DLOADER=... -DWORK=... -P loader_option.cmake
file(REMOVE_RECURSE "${WORK}")
set(project "${KORVENA_SOURCE}/tests/win/loader_option")

function(expect_same copy)
  if(NOT EXISTS "${copy}")
    message(FATAL_ERROR "no loader at ${copy}")
  endif()
  file(SHA256 "${LOADER}" want)
  file(SHA256 "${copy}" got)
  if(NOT want STREQUAL got)
    message(FATAL_ERROR "${copy} is not the given loader")
  endif()
endfunction()

# Set: copied in the build, installed beside the program.
execute_process(COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${WORK}/build" -DKORVENA_SOURCE=${KORVENA_SOURCE}
                        "-DLOADER=${LOADER}" RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "configuring with the loader failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build" RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "building with the loader failed")
endif()
expect_same("${WORK}/build/app/WebView2Loader.dll")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${WORK}/build" --prefix "${WORK}/stage"
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "installing with the loader failed")
endif()
expect_same("${WORK}/stage/bin/WebView2Loader.dll")

# Not an x64 library: refused when configuring.
file(WRITE "${WORK}/not-a-library.dll" "MZ but nothing more")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${WORK}/refused" -DKORVENA_SOURCE=${KORVENA_SOURCE}
                        "-DLOADER=${WORK}/not-a-library.dll"
                RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
string(REGEX REPLACE "[ \t\r\n]+" " " errors "${errors}")
if(NOT failed OR NOT errors MATCHES "not-a-library.dll is not an x64 Windows library")
  message(FATAL_ERROR "a file that is not an x64 library was accepted: ${errors}")
endif()
file(REMOVE_RECURSE "${WORK}")
