# cmake -DBUILD_DIR=<build> -DSCRATCH=<dir> -DPROGRAM=<0|1> -P check_install.cmake
# Installs the build into a scratch prefix and checks that desktops find the entry,
# the icon under the identifier in every size, and the AppStream metadata.
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${SCRATCH}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(id com.korvena.desktop)
set(expected
  share/applications/${id}.desktop
  share/metainfo/${id}.metainfo.xml
  share/icons/hicolor/scalable/apps/${id}.svg)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${id}.png)
endforeach()
if(PROGRAM)
  # The program, the interface library it opens from its RUNPATH and the
  # extension the web processes load from beside that library.
  list(APPEND expected bin/korvena libexec/korvena/libkorvena-ui.so
       libexec/korvena/web-extensions/libshell-navigation-guard.so)
endif()

set(missing)
foreach(path ${expected})
  if(NOT EXISTS "${SCRATCH}/${path}")
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()

# Each hicolor image is the size its folder names.
foreach(size 16 24 32 48 64 128 256)
  file(READ "${SCRATCH}/share/icons/hicolor/${size}x${size}/apps/${id}.png" header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 16 dimensions)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex_size "${hex_size}")
  string(LENGTH "${hex_size}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  if(NOT dimensions STREQUAL "${zeros}${hex_size}${zeros}${hex_size}")
    message(FATAL_ERROR "${size}x${size} icon has IHDR dimensions ${dimensions}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
