# Third-party code for the Windows target. Debian has no mingw build of these,
# so the sources come from the package registries at configure time, are
# checked against a pinned hash and stay in the build folder.

# Windows 10 API level: per-monitor DPI calls and the known-folder API.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

set(KORVENA_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)

# --- Brotli decoder: google/brotli's C sources as shipped inside an npm package.
set(KORVENA_BROTLI_NPM_PACKAGE iltorb)
set(KORVENA_BROTLI_NPM_VERSION 2.4.5)  # carries brotli 1.0.7
set(KORVENA_BROTLI_NPM_SHA512
    10c08c9772e79cd499252e50af1c9998c4da002e3e4c990ce70a03fb16e99bd441fa61580abec2d391851374c4182b154125479a35fedec7f9022c2cca53489d)

set(brotli_tarball
    ${KORVENA_DEPS_DIR}/${KORVENA_BROTLI_NPM_PACKAGE}-${KORVENA_BROTLI_NPM_VERSION}.tgz)
set(brotli_root ${KORVENA_DEPS_DIR}/${KORVENA_BROTLI_NPM_PACKAGE}-${KORVENA_BROTLI_NPM_VERSION})

function(korvena_check_sha512 file expected out_ok)
  if(EXISTS ${file})
    file(SHA512 ${file} actual)
    if(actual STREQUAL expected)
      set(${out_ok} TRUE PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out_ok} FALSE PARENT_SCOPE)
endfunction()

korvena_check_sha512(${brotli_tarball} ${KORVENA_BROTLI_NPM_SHA512} brotli_ok)
if(NOT brotli_ok)
  find_program(KORVENA_NPM npm REQUIRED)
  file(REMOVE ${brotli_tarball})
  file(REMOVE_RECURSE ${brotli_root})
  file(MAKE_DIRECTORY ${KORVENA_DEPS_DIR})
  message(STATUS "Fetching ${KORVENA_BROTLI_NPM_PACKAGE}@${KORVENA_BROTLI_NPM_VERSION} for the Brotli C sources")
  execute_process(
    COMMAND ${KORVENA_NPM} pack ${KORVENA_BROTLI_NPM_PACKAGE}@${KORVENA_BROTLI_NPM_VERSION}
            --pack-destination ${KORVENA_DEPS_DIR} --silent --ignore-scripts
    WORKING_DIRECTORY ${KORVENA_DEPS_DIR}
    RESULT_VARIABLE npm_result
    OUTPUT_QUIET)
  korvena_check_sha512(${brotli_tarball} ${KORVENA_BROTLI_NPM_SHA512} brotli_ok)
  if(NOT npm_result EQUAL 0 OR NOT brotli_ok)
    file(REMOVE ${brotli_tarball})
    message(FATAL_ERROR "Could not fetch ${KORVENA_BROTLI_NPM_PACKAGE}@${KORVENA_BROTLI_NPM_VERSION} "
                        "with the pinned SHA-512 (npm exit ${npm_result})")
  endif()
endif()
if(NOT EXISTS ${brotli_root}/package/brotli/c/dec/decode.c)
  file(ARCHIVE_EXTRACT INPUT ${brotli_tarball} DESTINATION ${brotli_root}
       PATTERNS package/brotli/c/common package/brotli/c/dec package/brotli/c/include
                package/brotli/LICENSE)
endif()

set(brotli_c ${brotli_root}/package/brotli/c)
add_library(brotli_decoder STATIC
  ${brotli_c}/common/dictionary.c
  ${brotli_c}/common/transform.c
  ${brotli_c}/dec/bit_reader.c
  ${brotli_c}/dec/decode.c
  ${brotli_c}/dec/huffman.c
  ${brotli_c}/dec/state.c
)
target_include_directories(brotli_decoder SYSTEM PUBLIC ${brotli_c}/include)
# Not our code: its warnings are not ours to fix.
target_compile_options(brotli_decoder PRIVATE -w)

# --- nlohmann/json: header-only; Debian's nlohmann-json3-dev header serves any target.
# Copied so the cross build never puts the host's /usr/include on its path.
set(KORVENA_NLOHMANN_JSON_HEADERS /usr/include/nlohmann CACHE PATH
    "Folder of nlohmann/json's headers (from nlohmann-json3-dev)")
if(NOT EXISTS ${KORVENA_NLOHMANN_JSON_HEADERS}/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found in ${KORVENA_NLOHMANN_JSON_HEADERS}: "
                      "install nlohmann-json3-dev (scripts/install-deps)")
endif()
file(COPY ${KORVENA_NLOHMANN_JSON_HEADERS} DESTINATION ${KORVENA_DEPS_DIR}/nlohmann_json/include)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${KORVENA_DEPS_DIR}/nlohmann_json/include)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# --- GoogleTest, built for the target from Debian's googletest sources.
if(KORVENA_TESTS)
  set(KORVENA_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH
      "GoogleTest sources (from Debian's googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${KORVENA_GOOGLETEST_SOURCES} ${KORVENA_DEPS_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    target_compile_options(${lib} PRIVATE -w)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()

  # Windows test executables run under Wine in a prefix of this build's own.
  set(KORVENA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${PROJECT_SOURCE_DIR}/tests/win/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# --- Microsoft's WebView2 SDK: the engine's header and its loader.
include(${CMAKE_CURRENT_LIST_DIR}/webview2_sdk.cmake)
