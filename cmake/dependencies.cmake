# Third-party libraries, one imported target each.
if(NOT WIN32)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
  find_package(nlohmann_json 3 REQUIRED)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/windows-deps.cmake)
endif()
