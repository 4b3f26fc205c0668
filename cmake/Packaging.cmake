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
# Library dependencies are computed by dpkg-shlibdeps and added to these:
# wallprobe runs its queries through the shell with sed, date and rm.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dash, sed, coreutils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "slurm-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
