# SPDX-License-Identifier: MIT
# Run by cpack before it makes the Debian package (CPACK_PROJECT_CONFIG_FILE):
# sets Depends to libc6 (>= V), V being the highest GLIBC_ symbol version the
# binary references, read with the host's own objdump. That works the same
# for a cross build, where dpkg-shlibdeps finds no C library of the host, or
# with its library path given, answers with the version of the cross
# compiler's C library and an architecture qualifier.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

execute_process(COMMAND ${CPACK_XPIRSET_OBJDUMP} -p -T ${CPACK_XPIRSET_BINARY}
  OUTPUT_VARIABLE dynamic ERROR_VARIABLE objdump_errors RESULT_VARIABLE objdump_status)
if(NOT objdump_status EQUAL 0)
  message(FATAL_ERROR "${CPACK_XPIRSET_OBJDUMP} -p -T ${CPACK_XPIRSET_BINARY}: ${objdump_errors}")
endif()

# The package names only the C library, so the binary must need nothing else.
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dynamic}")
list(TRANSFORM needed REPLACE "NEEDED +" "")
if(NOT needed STREQUAL "libc.so.6")
  list(JOIN needed ", " needed)
  message(FATAL_ERROR "${CPACK_XPIRSET_BINARY} needs ${needed}; "
                      "the package would depend on the C library alone")
endif()

string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" references "${dynamic}")
set(highest "")
foreach(reference IN LISTS references)
  string(REPLACE "GLIBC_" "" version ${reference})
  if(highest STREQUAL "" OR version VERSION_GREATER highest)
    set(highest ${version})
  endif()
endforeach()
if(highest STREQUAL "")
  message(FATAL_ERROR "${CPACK_XPIRSET_BINARY} references no GLIBC_ symbol version")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${highest})")
