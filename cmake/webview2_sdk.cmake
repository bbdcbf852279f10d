# Microsoft's WebView2 SDK for the Windows target: the NuGet package
# Microsoft.Web.WebView2 at a pinned version, fetched by the ordinary NuGet
# client into this build's _deps folder and checked against a pinned SHA-512
# before anything is taken from it. The shell compiles against its WebView2.h
# and the program ships its x64 WebView2Loader.dll.
#
# Defines the interface target webview2_sdk (the SDK's headers) and
# KORVENA_WEBVIEW2_LOADER_DLL (the package's x64 loader).

set(KORVENA_WEBVIEW2_SDK_VERSION 1.0.3719.77)
set(KORVENA_WEBVIEW2_SDK_SHA512
    0a9abb1068228e208dd258354654d9b99711933ca8fd4494f5c1093123e1e851b83cb8e64c4a49e4d2ae26a434e8e36755501109c4cb7f7d488e3845254ac0a7)

set(webview2_id microsoft.web.webview2)
set(webview2_root ${KORVENA_DEPS_DIR}/webview2-sdk-${KORVENA_WEBVIEW2_SDK_VERSION})
set(webview2_package ${webview2_root}/${webview2_id}.${KORVENA_WEBVIEW2_SDK_VERSION}.nupkg)

function(korvena_webview2_sdk_fail why)
  message(FATAL_ERROR "The Windows build needs Microsoft's WebView2 SDK, NuGet package Microsoft.Web.WebView2 "
                      "${KORVENA_WEBVIEW2_SDK_VERSION} with the SHA-512 pinned in cmake/webview2_sdk.cmake: ${why}")
endfunction()

# Fetches the package with dotnet (a restore that only downloads it) and
# leaves the .nupkg at `out`. Where dotnet is absent, the package comes from the
# registry's own download address (NuGet's package content resource): Debian's
# nuget client (2.8) speaks only the registry's retired v2 protocol.
function(korvena_fetch_webview2_sdk out)
  set(work ${webview2_root}/fetch)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  find_program(KORVENA_DOTNET dotnet)
  if(NOT KORVENA_DOTNET)
    set(address https://api.nuget.org/v3-flatcontainer/${webview2_id}/${KORVENA_WEBVIEW2_SDK_VERSION}/${webview2_id}.${KORVENA_WEBVIEW2_SDK_VERSION}.nupkg)
    message(STATUS "Fetching Microsoft.Web.WebView2 ${KORVENA_WEBVIEW2_SDK_VERSION} from ${address}")
    file(DOWNLOAD ${address} ${out} STATUS status)
    list(GET status 0 code)
    if(NOT code EQUAL 0)
      korvena_webview2_sdk_fail("${address} could not be fetched: ${status}")
    endif()
    return()
  endif()
  # A project of the installed SDK's own framework needs nothing else from the registry.
  execute_process(COMMAND ${KORVENA_DOTNET} --version OUTPUT_VARIABLE sdk_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  string(REGEX MATCH "^[0-9]+" sdk_major "${sdk_version}")
  if(failed OR NOT sdk_major)
    korvena_webview2_sdk_fail("`dotnet --version` failed (${sdk_version})")
  endif()
  file(WRITE ${work}/fetch.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>net${sdk_major}.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${KORVENA_WEBVIEW2_SDK_VERSION}]\" />
  </ItemGroup>
</Project>
")
  set(command ${KORVENA_DOTNET} restore ${work}/fetch.csproj --packages ${work}/packages)
  set(fetched ${work}/packages/${webview2_id}/${KORVENA_WEBVIEW2_SDK_VERSION}/${webview2_id}.${KORVENA_WEBVIEW2_SDK_VERSION}.nupkg)
  message(STATUS "Fetching Microsoft.Web.WebView2 ${KORVENA_WEBVIEW2_SDK_VERSION} from NuGet with dotnet restore")
  list(JOIN command " " shown)
  execute_process(COMMAND ${command} WORKING_DIRECTORY ${work} RESULT_VARIABLE failed
                  OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed OR NOT EXISTS ${fetched})
    string(STRIP "${said}" said)
    korvena_webview2_sdk_fail("the package could not be fetched (${shown}):\n${said}")
  endif()
  file(COPY_FILE ${fetched} ${out})
  file(REMOVE_RECURSE ${work})
endfunction()

file(MAKE_DIRECTORY ${webview2_root})
set(webview2_checked FALSE)
if(EXISTS ${webview2_package})
  file(SHA512 ${webview2_package} actual)
  if(actual STREQUAL KORVENA_WEBVIEW2_SDK_SHA512)
    set(webview2_checked TRUE)
  endif()
endif()
if(NOT webview2_checked)
  file(REMOVE_RECURSE ${webview2_root}/package)
  korvena_fetch_webview2_sdk(${webview2_package})
  file(SHA512 ${webview2_package} actual)
  if(NOT actual STREQUAL KORVENA_WEBVIEW2_SDK_SHA512)
    file(REMOVE ${webview2_package})
    korvena_webview2_sdk_fail("the fetched package's SHA-512 is ${actual}, not the pinned one")
  endif()
endif()

# Only the files the build uses, taken from the checked package itself.
set(webview2_files build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt)
set(webview2_extracted TRUE)
foreach(file IN LISTS webview2_files)
  if(NOT EXISTS ${webview2_root}/package/${file})
    set(webview2_extracted FALSE)
  endif()
endforeach()
if(NOT webview2_extracted)
  file(REMOVE_RECURSE ${webview2_root}/package)
  file(ARCHIVE_EXTRACT INPUT ${webview2_package} DESTINATION ${webview2_root}/package PATTERNS ${webview2_files})
  foreach(file IN LISTS webview2_files)
    if(NOT EXISTS ${webview2_root}/package/${file})
      korvena_webview2_sdk_fail("the package has no ${file}")
    endif()
  endforeach()
endif()

# WebView2.h includes "EventToken.h", which mingw-w64 ships as eventtoken.h;
# on a case-sensitive file system the name needs a forwarding header.
set(webview2_compat ${webview2_root}/compat)
file(CONFIGURE OUTPUT ${webview2_compat}/EventToken.h CONTENT "#pragma once\n#include <eventtoken.h>\n")

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE ${webview2_root}/package/build/native/include
                                                         ${webview2_compat})
set(KORVENA_WEBVIEW2_LOADER_DLL ${webview2_root}/package/build/native/x64/WebView2Loader.dll)
set(KORVENA_WEBVIEW2_LICENSE ${webview2_root}/package/LICENSE.txt)
