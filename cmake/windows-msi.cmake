# cmake -DSTAGE=<dir> -DVERSION=<x.y.z> -DOUTPUT=<file.msi> -DWORK=<dir> -DTEMPLATE=<wxs.in>
#       -DICON=<ico> -DPRODUCT=<name> -DPUBLISHER=<name> -DHOMEPAGE=<url> -DMAIN_EXE=<file>
#       -DUPGRADE_CODE=<guid> -DAPP_ID=<AppUserModelID> -DACTIONS_DLL=<dll> -DWIXL=<wixl>
#       -DMSIBUILD=<msibuild> [-DSIGN=<command>] -P windows-msi.cmake
# Builds the Windows package from a staged `cmake --install` tree: what the
# install rules put in bin/ goes into the program's folder, every other staged
# folder below it, so whatever the build installs is in the package.
cmake_minimum_required(VERSION 3.25)

foreach(input STAGE VERSION OUTPUT WORK TEMPLATE ICON PRODUCT PUBLISHER HOMEPAGE MAIN_EXE UPGRADE_CODE
              APP_ID ACTIONS_DLL WIXL MSIBUILD)
  if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "")
    message(FATAL_ERROR "windows-msi.cmake: ${input} is not set")
  endif()
endforeach()
# The program and the loader that starts its engine.
foreach(required ${MAIN_EXE} WebView2Loader.dll)
  if(NOT EXISTS "${STAGE}/bin/${required}")
    message(FATAL_ERROR "the staged install has no bin/${required}")
  endif()
endforeach()

# Our program is signed before it is packed, with the firm's certificate when
# the environment names one (scripts/sign-windows); Microsoft's loader keeps
# Microsoft's signature and is never signed again.
if(DEFINED SIGN AND NOT SIGN STREQUAL "")
  execute_process(COMMAND "${SIGN}" --if-configured "${STAGE}/bin/${MAIN_EXE}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not sign ${MAIN_EXE} (${result})")
  endif()
endif()

# Every file, as its path inside the program's folder.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
set(files "")
foreach(path IN LISTS staged)
  if(path MATCHES "^bin/(.*)$")
    set(path "${CMAKE_MATCH_1}")
  endif()
  list(APPEND files "${path}")
endforeach()
list(SORT files)

set(registry_key "Software\\${PUBLISHER}\\${PRODUCT}")

# Ids are a hash of the path: valid identifiers whatever the file is called,
# and the same in every version, as component rules want.
function(identifier prefix path out)
  string(SHA1 digest "${path}")
  string(SUBSTRING "${digest}" 0 20 digest)
  set(${out} "${prefix}${digest}" PARENT_SCOPE)
endfunction()

function(xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The source of a file inside the stage (files of the program's folder were in
# bin/), relative to the .wxs: wixl takes no absolute source paths.
function(staged_source path out)
  if(EXISTS "${STAGE}/bin/${path}" AND NOT IS_DIRECTORY "${STAGE}/bin/${path}")
    set(source "${STAGE}/bin/${path}")
  else()
    set(source "${STAGE}/${path}")
  endif()
  file(RELATIVE_PATH source "${WORK}" "${source}")
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

set(component_refs "")

# One component per file, each with a registry value as its key path (files
# in a user's profile cannot be one), and one per folder that removes the
# folder on uninstall once it is empty. The values are written under HKCU and
# moved to HKMU once the package is built (wixl writes no HKMU root), so they
# follow the installation context: the user's hive or the machine's.
function(emit_folder folder indent out)
  identifier(k "folder:${folder}" component)
  string(UUID guid NAMESPACE "${UPGRADE_CODE}" NAME "folder:${folder}" TYPE SHA1 UPPER)
  xml_escape("${folder}/" value_name)
  set(xml
    "${indent}<Component Id=\"${component}\" Guid=\"${guid}\" Win64=\"yes\">\n"
    "${indent}  <RegistryValue Root=\"HKCU\" Key=\"${registry_key}\" Name=\"${value_name}\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>\n"
    "${indent}  <RemoveFolder Id=\"r${component}\" On=\"uninstall\"/>\n"
    "${indent}</Component>\n")
  string(JOIN "" xml ${xml})
  set(component_refs "${component_refs}      <ComponentRef Id=\"${component}\"/>\n")
  set(children "")
  foreach(path IN LISTS files)
    if(folder STREQUAL "")
      set(rest "${path}")
    else()
      string(LENGTH "${folder}/" skip)
      string(SUBSTRING "${path}" 0 ${skip} head)
      if(NOT head STREQUAL "${folder}/")
        continue()
      endif()
      string(SUBSTRING "${path}" ${skip} -1 rest)
    endif()
    if(rest MATCHES "^([^/]+)/")
      list(APPEND children "${CMAKE_MATCH_1}")
      continue()
    endif()
    identifier(c "${path}" component)
    identifier(f "${path}" file_id)
    string(UUID guid NAMESPACE "${UPGRADE_CODE}" NAME "file:${path}" TYPE SHA1 UPPER)
    staged_source("${path}" source)
    xml_escape("${rest}" name)
    xml_escape("${source}" source)
    xml_escape("${path}" value_name)
    string(APPEND xml
      "${indent}<Component Id=\"${component}\" Guid=\"${guid}\" Win64=\"yes\">\n"
      "${indent}  <File Id=\"${file_id}\" Name=\"${name}\" Source=\"${source}\" KeyPath=\"no\"/>\n"
      "${indent}  <RegistryValue Root=\"HKCU\" Key=\"${registry_key}\" Name=\"${value_name}\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>\n"
      "${indent}</Component>\n")
    set(component_refs "${component_refs}      <ComponentRef Id=\"${component}\"/>\n")
  endforeach()
  list(REMOVE_DUPLICATES children)
  foreach(child IN LISTS children)
    if(folder STREQUAL "")
      set(child_path "${child}")
    else()
      set(child_path "${folder}/${child}")
    endif()
    identifier(d "${child_path}" child_id)
    xml_escape("${child}" child_name)
    emit_folder("${child_path}" "${indent}  " child_xml)
    string(APPEND xml "${indent}<Directory Id=\"${child_id}\" Name=\"${child_name}\">\n${child_xml}${indent}</Directory>\n")
  endforeach()
  set(component_refs "${component_refs}" PARENT_SCOPE)
  set(${out} "${xml}" PARENT_SCOPE)
endfunction()

emit_folder("" "            " DIRECTORY_TREE)
file(RELATIVE_PATH ICON "${WORK}" "${ICON}")
file(RELATIVE_PATH ACTIONS_DLL "${WORK}" "${ACTIONS_DLL}")
set(COMPONENT_REFS "${component_refs}")
string(UUID SHORTCUT_GUID NAMESPACE "${UPGRADE_CODE}" NAME "shortcut" TYPE SHA1 UPPER)
string(UUID PRODUCT_RECORD_GUID NAMESPACE "${UPGRADE_CODE}" NAME "product record" TYPE SHA1 UPPER)
set(REGISTRY_KEY "${registry_key}")
xml_escape("${HOMEPAGE}" HOMEPAGE)

file(MAKE_DIRECTORY "${WORK}")
get_filename_component(output_name "${OUTPUT}" NAME_WE)
set(wxs "${WORK}/${output_name}.wxs")
configure_file("${TEMPLATE}" "${wxs}" @ONLY)

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${WIXL}" --arch x64 --output "${OUTPUT}" "${wxs}" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR errors MATCHES "WARNING|CRITICAL")
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "wixl failed (${result}):\n${errors}")
endif()

# msibuild(<what> <argument>...): runs msibuild on the package; `what` names
# the step in the error.
function(msibuild what)
  execute_process(COMMAND "${MSIBUILD}" "${OUTPUT}" ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "msibuild could not ${what} (${result}):\n${errors}")
  endif()
endfunction()

# import_table(<file> <text> <what>): writes a table in msibuild's .idt form
# and imports it into the package.
function(import_table file text what)
  file(WRITE "${WORK}/${file}" "${text}")
  msibuild("${what}" -i "${WORK}/${file}")
endfunction()

# sql(<query> <what>): runs a query on the package.
function(sql query what)
  msibuild("${what}" -q "${query}")
endfunction()

# Root -1 (HKMU): HKLM in a per-machine installation, HKCU in a per-user one.
sql("UPDATE `Registry` SET `Root` = -1 WHERE `Root` = 1" "move the registry values to HKMU")
# wixl's MajorUpgrade stops below this version: the table again, with the
# same version included (msidbUpgradeAttributesVersionMaxInclusive, 512, beside
# MigrateFeatures), so a rebuild of the installed version replaces it too. A
# newer version is only detected, and refuses this one (LaunchCondition).
string(TOUPPER "{${UPGRADE_CODE}}" upgrade_code)
string(CONCAT upgrade_table
  "UpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\tRemove\tActionProperty\n"
  "s38\tS20\tS20\tS255\ti4\tS255\ts72\n"
  "Upgrade\tUpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\n"
  "${upgrade_code}\t\t${VERSION}\t\t513\t\tWIX_UPGRADE_DETECTED\n"
  "${upgrade_code}\t${VERSION}\t\t\t2\t\tWIX_DOWNGRADE_DETECTED\n")
import_table(Upgrade.idt "${upgrade_table}" "let the same version upgrade")
# wixl puts RemoveExistingProducts after InstallFinalize, where the older
# version goes only after the new one is in and an equal file version is not
# written again. Right after InstallValidate the older version is removed
# first, in the same transaction, and every file of the new one is written.
sql("UPDATE `InstallExecuteSequence` SET `Sequence` = 1401 WHERE `Action` = 'RemoveExistingProducts'"
    "remove the older version first")

# wixl keeps the strings as UTF-8 under the neutral code page, which Windows
# Installer reads as the system's ANSI page; the texts are Portuguese.
import_table(_ForceCodepage.idt "\n\n1252\t_ForceCodepage\n" "set the code page")

# wixl has no element for a shortcut's property store; Windows Installer
# (5.0 and later) writes the MsiShortcutProperty table's values into the .lnk
# as it creates the shortcut: the AppUserModelID that ties the running
# program's taskbar button to the Start-menu entry.
string(CONCAT shortcut_properties
  "MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\n"
  "s72\ts72\ts0\ts0\n"
  "MsiShortcutProperty\tMsiShortcutProperty\n"
  "IdentidadeDoAplicativo\tAtalhoMenuIniciar\tSystem.AppUserModel.ID\t${APP_ID}\n")
import_table(MsiShortcutProperty.idt "${shortcut_properties}" "add the shortcut's properties")
message(STATUS "Windows package: ${OUTPUT}")
