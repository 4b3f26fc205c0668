# Debian package of both tools: `cmake --workflow --preset package`
# (or `cpack -G DEB` in a build tree) writes jobtools_<version>_<arch>.deb.

set(JOBTOOLS_MAINTAINER "jobtools maintainers <jobtools-maintainers@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME "jobtools")
set(CPACK_PACKAGE_VENDOR "jobtools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
"effreport reads a SLURM job-accounting listing and prints a fixed-width
table of wall and CPU hours, CPUs requested and used, CPU efficiency, memory
requested and peak, and memory efficiency.
wallprobe finds, with test-only submissions that are never queued, the
longest wall time with which a one-node job would start now.")
set(CPACK_PACKAGE_CONTACT "${JOBTOOLS_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${JOBTOOLS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Library dependencies are computed by dpkg-shlibdeps. What wallprobe runs
# besides srun (/bin/sh, sed, date, rm) comes from essential packages, which
# Debian never lists.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "slurm-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright and changelog every Debian package carries. The changelog's
# newest entry must be this version: a release without one fails here.
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
file(STRINGS ${packaging}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^jobtools \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}: ${changelog_top}")
endif()
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9n --stdout ${packaging}/changelog > changelog.gz
  DEPENDS ${packaging}/changelog)
add_custom_target(changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${packaging}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The project has no public mail address yet: the default maintainer, and the
# changelog's, are placeholders on localhost, which lintian flags. The
# overrides say so; the Maintainer one goes once a site sets its own.
string(CONCAT overrides
  "# The project has no public mail address yet: its address is a placeholder,\n"
  "# which a site replaces with its own (cmake -DJOBTOOLS_MAINTAINER=...).\n")
if(JOBTOOLS_MAINTAINER MATCHES "<([^<>]*@localhost)>$")
  string(APPEND overrides "jobtools: bogus-mail-host Maintainer ${CMAKE_MATCH_1}\n")
endif()
string(APPEND overrides "jobtools: bogus-mail-host-in-debian-changelog jobtools-maintainers@localhost *\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides "${overrides}")
# The overrides speak of the package alone: a plain `cmake --install` leaves
# them out (component lintian, not part of a full install), and the package
# is made of the full install and that component.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME jobtools
        COMPONENT lintian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};lintian;/")

include(CPack)
