# Third-party code for the Windows target. Debian has no mingw build of these:
# their sources come from Debian's source archive or the package registries at
# configure time, are checked against a pinned hash and stay in the build folder.

# Windows 10 API level: per-monitor DPI calls and the known-folder API.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

set(KORVENA_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)

# --- Brotli decoder: Debian's own source package of google/brotli.
include(${CMAKE_CURRENT_LIST_DIR}/debian-source.cmake)
set(KORVENA_BROTLI_DEBIAN_VERSION 1.0.9-2)
set(KORVENA_BROTLI_ORIG_SHA256 f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46)
korvena_debian_source(brotli ${KORVENA_BROTLI_DEBIAN_VERSION} ${KORVENA_BROTLI_ORIG_SHA256} brotli_root)

set(brotli_c ${brotli_root}/c)
add_library(brotli_decoder STATIC
  ${brotli_c}/common/constants.c
  ${brotli_c}/common/context.c
  ${brotli_c}/common/dictionary.c
  ${brotli_c}/common/platform.c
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
