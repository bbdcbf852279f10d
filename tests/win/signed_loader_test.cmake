# The package ships Microsoft's own WebView2Loader.dll beside KORVENA.exe: the
# file in the MSI is the SDK package's, byte for byte, and carries Microsoft's
# Authenticode signature, intact.
# Run as: cmake -DMSI=... -DSDK_LOADER=... -DMSIEXTRACT=... -DOSSLSIGNCODE=... -DWORK=... -P signed_loader_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${MSIEXTRACT} -C "${WORK}" "${MSI}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "msiextract could not unpack ${MSI}: ${errors}")
endif()
file(GLOB_RECURSE programs "${WORK}/*/KORVENA.exe")
file(GLOB_RECURSE loaders "${WORK}/*/WebView2Loader.dll")
list(LENGTH loaders count)
if(NOT count EQUAL 1 OR NOT programs)
  message(FATAL_ERROR "the package holds ${count} WebView2Loader.dll and KORVENA.exe at '${programs}'")
endif()
get_filename_component(program_folder "${programs}" DIRECTORY)
get_filename_component(loader_folder "${loaders}" DIRECTORY)
if(NOT program_folder STREQUAL loader_folder)
  message(FATAL_ERROR "WebView2Loader.dll is not beside KORVENA.exe: ${loaders}")
endif()

file(SHA512 "${loaders}" shipped)
file(SHA512 "${SDK_LOADER}" published)
if(NOT shipped STREQUAL published)
  message(FATAL_ERROR "the shipped WebView2Loader.dll is not the SDK package's")
endif()

# Microsoft's root certificate is not in Debian's store, so the chain cannot
# be followed to a root here (osslsigncode then exits non-zero); what is read
# is the signer, its issuer and that the file's digest is the signed one.
execute_process(COMMAND ${OSSLSIGNCODE} verify -in "${loaders}" OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT report MATCHES "Current message digest *: *([0-9A-F]+)")
  message(FATAL_ERROR "no Authenticode signature read from WebView2Loader.dll:\n${report}")
endif()
set(current "${CMAKE_MATCH_1}")
if(NOT report MATCHES "Calculated message digest *: *([0-9A-F]+)" OR NOT CMAKE_MATCH_1 STREQUAL current)
  message(FATAL_ERROR "WebView2Loader.dll was changed after it was signed:\n${report}")
endif()
if(NOT report MATCHES "Signer #0:[ \t\r\n]*Subject: [^\n]*/O=Microsoft Corporation/CN=Microsoft Corporation\n[ \t]*Issuer *: [^\n]*/O=Microsoft Corporation/CN=Microsoft Code Signing PCA")
  message(FATAL_ERROR "WebView2Loader.dll is not signed by Microsoft Corporation:\n${report}")
endif()
file(REMOVE_RECURSE "${WORK}")
