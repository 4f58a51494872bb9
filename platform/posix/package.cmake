# The Linux packages, Debian's and RPM's: the program in /usr/bin, its two
# libraries in /usr/lib/rovandel (an RPM's in %{_libdir}/rovandel,
# /usr/lib64/rovandel: configure with ROVANDEL_LIBDIR=lib64), the man
# page compressed, the README; the Debian package with its changelog and its copyright
# in Debian's machine-readable form, the RPM with the licence as %license
# and a changelog of its own.  Configure with CMAKE_INSTALL_PREFIX=/usr.
#
# From the environment at configure time: ROVANDEL_MAINTAINER (name and
# address; by default one that says the package is a local build).  The
# homepage is the build's ROVANDEL_HOMEPAGE (none by default: the project
# has no address yet).
# SOURCE_DATE_EPOCH, when set, is the time every file of the packages has.
set(CPACK_PACKAGING_INSTALL_PREFIX ${ROVANDEL_PACKAGE_PREFIX})
set(DEB_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(RPM_DIR ${CMAKE_CURRENT_LIST_DIR}/rpm)
set(PACKAGE_STAGE ${CMAKE_BINARY_DIR}/packages)
file(MAKE_DIRECTORY ${PACKAGE_STAGE})

set(ROVANDEL_MAINTAINER "$ENV{ROVANDEL_MAINTAINER}")
if(NOT ROVANDEL_MAINTAINER)
  # The reserved top-level name says that no one answers there.
  set(ROVANDEL_MAINTAINER "ROVANDEL local build <local-build@rovandel.invalid>")
endif()
set(ROVANDEL_SOURCE_LINE "")
if(ROVANDEL_HOMEPAGE)
  set(ROVANDEL_SOURCE_LINE "Source: ${ROVANDEL_HOMEPAGE}\n")
endif()

# Compressed as Debian compresses them: at most, without name or time.
function(rovandel_gzip from to)
  execute_process(COMMAND gzip -9nc ${from} OUTPUT_FILE ${to} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${from} failed")
  endif()
endfunction()
# The newest entry of each changelog has the release's date: that of
# SOURCE_DATE_EPOCH (the release's commit), which string(TIMESTAMP) takes
# when it is set.
string(TIMESTAMP ROVANDEL_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP ROVANDEL_RPM_DATE "%a %b %d %Y" UTC)
configure_file(${DEB_DIR}/changelog ${PACKAGE_STAGE}/changelog @ONLY)
rovandel_gzip(${CMAKE_BINARY_DIR}/rovandel.1 ${PACKAGE_STAGE}/rovandel.1.gz)
rovandel_gzip(${PACKAGE_STAGE}/changelog ${PACKAGE_STAGE}/changelog.gz)
# The README, compressed in the Debian package as Debian compresses a
# document of more than 4 KiB; the RPM's is plain, a %doc.
configure_file(${CMAKE_SOURCE_DIR}/README.md ${PACKAGE_STAGE}/README.md COPYONLY)
rovandel_gzip(${PACKAGE_STAGE}/README.md ${PACKAGE_STAGE}/README.md.gz)

# The licence's own text, in the copyright file's form: indented by one
# blank, an empty line as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission is hereby)" "\\1" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
configure_file(${DEB_DIR}/copyright ${PACKAGE_STAGE}/copyright.head @ONLY)
file(READ ${PACKAGE_STAGE}/copyright.head copyright)
file(WRITE ${PACKAGE_STAGE}/copyright "${copyright}License: Expat\n ${licence}\n")
configure_file(${RPM_DIR}/changelog ${PACKAGE_STAGE}/rpm-changelog @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${DEB_DIR}/changelog ${DEB_DIR}/copyright ${DEB_DIR}/lintian-overrides ${RPM_DIR}/changelog ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/rovandel.1 ${CMAKE_SOURCE_DIR}/README.md)

install(FILES ${PACKAGE_STAGE}/rovandel.1.gz DESTINATION share/man/man1)
# The packaged program names its libraries by their whole paths in
# ROVANDEL_PRIVATE_DIR (build.cmake links it so).
# What each package has of its own, by component; the project's CPack
# file picks them.
install(FILES ${PACKAGE_STAGE}/copyright ${PACKAGE_STAGE}/changelog.gz ${PACKAGE_STAGE}/README.md.gz
  DESTINATION share/doc/rovandel COMPONENT debian)
install(FILES ${PACKAGE_STAGE}/README.md DESTINATION share/doc/rovandel COMPONENT rpm)
configure_file(${DEB_DIR}/lintian-overrides ${PACKAGE_STAGE}/lintian-overrides COPYONLY)
install(FILES ${PACKAGE_STAGE}/lintian-overrides DESTINATION share/lintian/overrides RENAME rovandel
  COMPONENT debian)
# A copy made by the build, whose time the release's then replaces: the
# checkout's own would differ from one clone to the next.
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${PACKAGE_STAGE}/LICENSE COPYONLY)
install(FILES ${PACKAGE_STAGE}/LICENSE DESTINATION share/licenses/rovandel COMPONENT rpm)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack-project.cmake
  ${CMAKE_BINARY_DIR}/cpack-project.cmake COPYONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-project.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rovandel)
set(CPACK_PACKAGE_VENDOR "The ROVANDEL project")
set(CPACK_PACKAGE_CONTACT "${ROVANDEL_MAINTAINER}")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the client address of the current remote login")
set(ROVANDEL_DESCRIPTION "rovandel writes one line, such as \\\"WTSClientAddress: 192.0.2.7\\\",
naming the network address of the computer the current login comes from:
over SSH (OpenSSH, Dropbear), telnet, mosh, a remote X display or xrdp,
also from inside tmux and screen. In a login at the machine itself it
refuses; the exit status tells which. Logon scripts use it to record
where a user logged in from.")

# A cross build is packaged for the architecture it is built for, by its
# names in each packaging system, not for the build machine's.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  else()
    message(FATAL_ERROR "no Debian architecture is known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(ROVANDEL_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ROVANDEL_HOMEPAGE})
endif()
# The dependency is stated, the same for both architectures, rather than
# found by dpkg-shlibdeps: that knows this machine's own C library alone
# (the cross one's shlibs name libc6:arm64 at its own version, not the
# symbols' needs), and CPack, when it runs it, also gives the package
# ldconfig scripts for the private libraries, which are in no folder the
# loader searches.  It is the newest symbol version the programs need (the
# release test checks it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.17)")
# Without logind's library the logins it alone knows stay unknown.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsystemd0)
# The first line is the summary; CPack indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${ROVANDEL_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_SUMMARY "Print the client address of the current remote login")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${ROVANDEL_DESCRIPTION}")
if(ROVANDEL_HOMEPAGE)
  set(CPACK_RPM_PACKAGE_URL ${ROVANDEL_HOMEPAGE})
endif()
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_CHANGELOG_FILE ${PACKAGE_STAGE}/rpm-changelog)
# Libraries are executable in RPM packages (in Debian's, they are not).
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/rovandel/LICENSE"
  "%doc /usr/share/doc/rovandel/README.md"
  "%attr(0755,root,root) ${ROVANDEL_PRIVATE_DIR}/libkernel32.so"
  "%attr(0755,root,root) ${ROVANDEL_PRIVATE_DIR}/libwtsapi32.so")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
  /usr/share/licenses /usr/share/doc)
# The private libraries are the program's alone: neither offered to other
# packages nor looked for among them (the names the program needs them by,
# their whole paths, give no dependency: rpm's ELF reader takes only needed
# names that start with "lib"; the release test checks the requires whole).  logind's library is recommended, by
# the name both Fedora and openSUSE provide it under.  The build host and
# time are the release's, not the machine's.
set(CPACK_RPM_SPEC_MORE_DEFINE "%global __provides_exclude_from ^${ROVANDEL_PRIVATE_DIR}/.*$
%global __requires_exclude ^lib(wtsapi32|kernel32)\\\\.so.*$
%define _buildhost reproducible
%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
Packager: ${ROVANDEL_MAINTAINER}
Recommends: libsystemd.so.0()(64bit)")
include(CPack)
