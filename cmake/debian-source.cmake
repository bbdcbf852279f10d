# korvena_debian_source(<package> <version> <orig-sha256> <out-var>): Debian's
# source package <package>=<version>, fetched with `apt-get source` from
# Debian's archive, its .dsc signature checked with dscverify against Debian's
# keyring, the upstream tarball against the pinned SHA-256, and unpacked with
# Debian's patches; sets <out-var> to the unpacked folder. All of it stays in
# the build folder, under a source list and apt state of its own: the machine's
# apt configuration is neither read for sources nor changed.

set(KORVENA_DEBIAN_MIRROR http://deb.debian.org/debian CACHE STRING
    "Debian archive that the Windows build's third-party sources come from")
set(KORVENA_DEBIAN_SUITE bookworm CACHE STRING "Debian release whose source packages are used")
set(KORVENA_DEBIAN_ARCHIVE_KEYRING /usr/share/keyrings/debian-archive-keyring.gpg CACHE FILEPATH
    "Keys that sign the archive's indexes (debian-archive-keyring)")
set(KORVENA_DEBIAN_KEYRING /usr/share/keyrings/debian-keyring.gpg CACHE FILEPATH
    "Debian developers' keys that sign the .dsc files (debian-keyring)")

function(korvena_debian_source package version orig_sha256 out)
  set(work ${KORVENA_DEPS_DIR}/debian/${package}-${version})
  set(tree ${work}/tree)
  set(stamp ${work}/verified-${orig_sha256})
  if(EXISTS ${stamp} AND IS_DIRECTORY ${tree})
    set(${out} ${tree} PARENT_SCOPE)
    return()
  endif()

  find_program(KORVENA_APT_GET apt-get REQUIRED)
  find_program(KORVENA_DSCVERIFY dscverify)
  find_program(KORVENA_DPKG_SOURCE dpkg-source)
  if(NOT KORVENA_DSCVERIFY OR NOT KORVENA_DPKG_SOURCE OR NOT EXISTS ${KORVENA_DEBIAN_KEYRING}
     OR NOT EXISTS ${KORVENA_DEBIAN_ARCHIVE_KEYRING})
    message(FATAL_ERROR "Fetching Debian's ${package} sources needs dscverify (devscripts), dpkg-source "
                        "(dpkg-dev), debian-keyring and debian-archive-keyring: run scripts/install-deps")
  endif()

  file(REMOVE_RECURSE ${work})
  set(apt ${work}/apt)
  file(MAKE_DIRECTORY ${apt}/lists/partial ${apt}/cache/archives/partial ${work}/download)
  file(WRITE ${apt}/sources.list
       "deb-src [signed-by=${KORVENA_DEBIAN_ARCHIVE_KEYRING}] ${KORVENA_DEBIAN_MIRROR} ${KORVENA_DEBIAN_SUITE} main\n")
  set(apt_options
    -o Dir::Etc::SourceList=${apt}/sources.list -o Dir::Etc::SourceParts=${apt}/sources.list.d
    -o Dir::State::Lists=${apt}/lists -o Dir::Cache=${apt}/cache -qq)

  message(STATUS "Fetching Debian's source package ${package} ${version}")
  execute_process(COMMAND ${KORVENA_APT_GET} ${apt_options} update
                  RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT failed)
    execute_process(COMMAND ${KORVENA_APT_GET} ${apt_options} source --download-only ${package}=${version}
                    WORKING_DIRECTORY ${work}/download RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
  endif()
  if(failed)
    message(FATAL_ERROR "apt-get could not fetch Debian's source package ${package}=${version} "
                        "from ${KORVENA_DEBIAN_MIRROR} ${KORVENA_DEBIAN_SUITE}:\n${log}")
  endif()

  # The .dsc names the upstream tarball and Debian's changes; its signature
  # covers their checksums, and the pin ties the build to one upstream release.
  string(REGEX REPLACE "^[0-9]+:" "" file_version "${version}")
  set(dsc ${work}/download/${package}_${file_version}.dsc)
  file(GLOB orig ${work}/download/${package}_*.orig.tar.*)
  list(FILTER orig EXCLUDE REGEX "\\.asc$")
  list(LENGTH orig orig_count)
  if(NOT EXISTS ${dsc} OR NOT orig_count EQUAL 1)
    message(FATAL_ERROR "Debian's ${package} ${version}: no .dsc or no single upstream tarball in ${work}/download")
  endif()
  file(SHA256 ${orig} actual)
  if(NOT actual STREQUAL orig_sha256)
    message(FATAL_ERROR "Debian's ${package} ${version}: ${orig} has SHA-256 ${actual}, pinned ${orig_sha256}")
  endif()
  execute_process(COMMAND ${KORVENA_DSCVERIFY} --no-default-keyrings --keyring ${KORVENA_DEBIAN_KEYRING} ${dsc}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(failed)
    message(FATAL_ERROR "Debian's ${package} ${version}: the .dsc's signature or checksums do not verify "
                        "against ${KORVENA_DEBIAN_KEYRING}:\n${log}")
  endif()

  # Unpacked with Debian's patches applied, as Debian builds it.
  # --no-check: dscverify has just checked the signature and the checksums.
  execute_process(COMMAND ${KORVENA_DPKG_SOURCE} --no-check -x ${dsc} ${tree}
                  WORKING_DIRECTORY ${work} RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(failed)
    message(FATAL_ERROR "dpkg-source could not unpack ${dsc}:\n${log}")
  endif()
  file(REMOVE_RECURSE ${apt})
  file(TOUCH ${stamp})
  set(${out} ${tree} PARENT_SCOPE)
endfunction()
