# Ships Microsoft's redistributable WebView2Loader.dll beside the program: in
# the build, next to the executable, and in the install tree's bin/, next to
# the executable's own install rule, so every package made from it has it.
function(korvena_ship_webview2_loader target loader)
  if(NOT EXISTS "${loader}" OR IS_DIRECTORY "${loader}")
    message(FATAL_ERROR "WebView2 loader: ${loader} is not a file")
  endif()
  # The x64 program loads only an x64 library: check the PE header's machine field.
  file(READ "${loader}" dos LIMIT 64 HEX)
  string(LENGTH "${dos}" dos_length)
  set(machine "")
  if(dos_length EQUAL 128 AND dos MATCHES "^4d5a")
    string(SUBSTRING "${dos}" 120 8 lfanew)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" lfanew "${lfanew}")
    math(EXPR offset "0x${lfanew}")
    file(READ "${loader}" pe OFFSET ${offset} LIMIT 6 HEX)
    if(pe MATCHES "^50450000(....)$")
      set(machine "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT machine STREQUAL "6486")
    message(FATAL_ERROR "WebView2 loader: ${loader} is not an x64 Windows library")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${loader}" "$<TARGET_FILE_DIR:${target}>/WebView2Loader.dll"
    VERBATIM)
  install(FILES "${loader}" DESTINATION bin RENAME WebView2Loader.dll)
endfunction()
