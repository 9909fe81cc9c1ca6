# Installation and packages: the program, its manual page and its licence, installed
# under the GNU directory layout, and CPack's Debian package and tarball of the same
# files. The version of everything here is the one of project().
include(GNUInstallDirs)

install(TARGETS tape2fms RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The installed manual page names the version in its footer; the page in the source
# tree leaves it out, so that project() stays the one place that holds it.
set(tape2fms_manpage_src ${PROJECT_SOURCE_DIR}/man/tape2fms.1)
set(tape2fms_manpage ${PROJECT_BINARY_DIR}/man/tape2fms.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tape2fms_manpage_src})
file(READ ${tape2fms_manpage_src} tape2fms_page)
string(REGEX REPLACE "\n(\\.TH TAPE2FMS 1 [^ \n]+) tape2fms "
       "\n\\1 \"tape2fms ${PROJECT_VERSION}\" " tape2fms_versioned "${tape2fms_page}")
if(tape2fms_versioned STREQUAL tape2fms_page)
  message(WARNING "man/tape2fms.1: no '.TH TAPE2FMS 1 date tape2fms' line; "
                  "the installed page will not show the version")
endif()
# Written only when it changes, so that an unchanged page keeps its time stamp.
file(CONFIGURE OUTPUT ${tape2fms_manpage} CONTENT "${tape2fms_versioned}" @ONLY)
install(FILES ${tape2fms_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence goes with every copy of the program: share/doc/tape2fms/LICENSE. The
# Debian package carries it as its copyright file instead, below.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Package metadata.
set(CPACK_PACKAGE_NAME tape2fms)
set(CPACK_PACKAGE_VENDOR "tape2fms maintainers")
set(CPACK_PACKAGE_CONTACT
    "tape2fms maintainers <maintainers@users.noreply.c-seed-1d1ffafa.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description, in lines short enough for a Debian control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tape2fms converts a weekly patent full-text file of tagged records into"
  "an FMS listing of the week's patents (number, title, issue date,"
  "inventors, assignees, classes, abstract) and an audit report of the"
  "patent numbers (type runs, missing numbers, gaps, totals). It reads line"
  "files (one record a line, as the weekly files are published) and tapes of"
  "80-byte records, also as the zip or gzip files they are downloaded in."
  "The listing and the report are appended to, so several weeks gather in"
  "one of each; a run appends a whole week or nothing.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian package: tape2fms_<version>_<arch>.deb, installing under /usr.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Runtime dependencies: the C and C++ runtime, ISA-L and pugixml, which the program links. dpkg-shlibdeps
# (which CPack runs with the help of file) derives them with their least versions;
# without it the versions installed here are the safe lower bounds.
find_program(TAPE2FMS_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TAPE2FMS_FILE file)
mark_as_advanced(TAPE2FMS_DPKG_SHLIBDEPS TAPE2FMS_FILE)
if(TAPE2FMS_DPKG_SHLIBDEPS AND TAPE2FMS_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(tape2fms_depends "")
  foreach(lib libc6 libgcc-s1 libisal2 libpugixml1v5 libstdc++6)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${lib}
                    OUTPUT_VARIABLE lib_version ERROR_QUIET RESULT_VARIABLE lib_rc)
    # Upstream part only: no epoch, no Debian revision.
    string(REGEX REPLACE "^[0-9]+:" "" lib_version "${lib_version}")
    string(REGEX REPLACE "-[^-]*$" "" lib_version "${lib_version}")
    if(lib_rc EQUAL 0 AND lib_version)
      list(APPEND tape2fms_depends "${lib} (>= ${lib_version})")
    else()
      list(APPEND tape2fms_depends "${lib}")
    endif()
  endforeach()
  list(JOIN tape2fms_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()

# The Debian package's copyright file, in the machine-readable format: LICENSE's
# copyright line and its licence text, which stays the one place that holds them.
set(tape2fms_license ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tape2fms_license})
file(READ ${tape2fms_license} tape2fms_license_text)
if(NOT tape2fms_license_text MATCHES
   "\nCopyright \\(c\\) ([^\n]+)\n+(Permission is hereby granted.*)$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the MIT licence text")
endif()
set(tape2fms_copyright_holder "${CMAKE_MATCH_1}")
# A paragraph's continuation lines begin with a blank, and an empty line is " .".
string(STRIP "${CMAKE_MATCH_2}" tape2fms_license_body)
string(REGEX REPLACE "\n\n" "\n.\n" tape2fms_license_body "${tape2fms_license_body}")
string(REPLACE "\n" "\n " tape2fms_license_body " ${tape2fms_license_body}")
set(tape2fms_copyright ${PROJECT_BINARY_DIR}/debian/copyright)
file(WRITE ${tape2fms_copyright}.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${tape2fms_copyright_holder}
License: MIT

License: MIT
${tape2fms_license_body}
")
file(COPY_FILE ${tape2fms_copyright}.new ${tape2fms_copyright} ONLY_IF_DIFFERENT)
file(REMOVE ${tape2fms_copyright}.new)

# The Debian changelog, whose first entry must be the version of project().
set(tape2fms_changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)

# A Debian package carries its manual pages compressed (gzip -9n, no time stamp);
# the tarball and `cmake --install` keep the plain page. In its documentation folder
# the package has the copyright file in place of LICENSE, and the changelog, also
# compressed. CPack runs this script after it has staged the files and before it
# builds each package.
set(tape2fms_prebuild ${PROJECT_BINARY_DIR}/cpack_prebuild.cmake)
file(CONFIGURE OUTPUT ${tape2fms_prebuild} CONTENT [=[
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*.1")
  list(FILTER pages INCLUDE REGEX "/man/man1/[^/]*$")
  foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()

  file(READ "@tape2fms_changelog@" entry LIMIT 200)
  string(REGEX MATCH "^[^\n]*" entry "${entry}")
  string(FIND "${entry}" "@PROJECT_NAME@ (@PROJECT_VERSION@) " at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "@tape2fms_changelog@: the first entry is '${entry}', "
                        "not one for version @PROJECT_VERSION@")
  endif()
  file(GLOB_RECURSE licenses "${CPACK_TEMPORARY_DIRECTORY}/LICENSE")
  list(FILTER licenses INCLUDE REGEX "/@CMAKE_INSTALL_DOCDIR@/LICENSE$")
  list(LENGTH licenses count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "no staged @CMAKE_INSTALL_DOCDIR@/LICENSE: '${licenses}'")
  endif()
  get_filename_component(doc "${licenses}" DIRECTORY)
  file(REMOVE "${licenses}")
  file(COPY "@tape2fms_copyright@" "@tape2fms_changelog@" DESTINATION "${doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
endif()
]=] @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${tape2fms_prebuild})

# Source tarball (`cmake --build build/release --target package_source`): the tree
# without its git folder and the builds.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

include(CPack)
