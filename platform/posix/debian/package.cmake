# The Debian package: the program in /usr/bin, its two libraries in
# /usr/lib/rovandel (its run path finds them there), the man page and the
# changelog compressed, and the copyright in Debian's machine-readable
# form.  Configure with CMAKE_INSTALL_PREFIX=/usr.
set(DEB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DEB_STAGE ${CMAKE_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${DEB_STAGE})

# Compressed as Debian compresses them: at most, without name or time.
function(rovandel_gzip from to)
  execute_process(COMMAND gzip -9nc ${from} OUTPUT_FILE ${to} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${from} failed")
  endif()
endfunction()
configure_file(${DEB_DIR}/changelog ${DEB_STAGE}/changelog @ONLY)
rovandel_gzip(${CMAKE_BINARY_DIR}/rovandel.1 ${DEB_STAGE}/rovandel.1.gz)
rovandel_gzip(${DEB_STAGE}/changelog ${DEB_STAGE}/changelog.gz)

# The licence's own text, in the copyright file's form: indented by one
# blank, an empty line as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission is hereby)" "\\\\1" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(READ ${DEB_DIR}/copyright copyright)
file(WRITE ${DEB_STAGE}/copyright "${copyright}License: Expat\n ${licence}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${DEB_DIR}/changelog ${DEB_DIR}/copyright ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/rovandel.1)

install(FILES ${DEB_STAGE}/rovandel.1.gz DESTINATION share/man/man1)
install(FILES ${DEB_STAGE}/copyright ${DEB_STAGE}/changelog.gz DESTINATION share/doc/rovandel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rovandel)
set(CPACK_PACKAGE_VENDOR "The ROVANDEL project")
set(CPACK_PACKAGE_CONTACT "The ROVANDEL project <maintainers@rovandel.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://rovandel.example.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/lib/rovandel)
# Without logind's library the logins it alone knows stay unknown.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsystemd0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the client address of the current remote login")
# The first line is the summary; CPack indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "rovandel writes one line, such as \\\"WTSClientAddress: 192.0.2.7\\\",
naming the network address of the computer the current login comes from:
over SSH (OpenSSH, Dropbear), telnet, mosh, a remote X display or xrdp,
also from inside tmux and screen. In a login at the machine itself it
refuses; the exit status tells which. Logon scripts use it to record
where a user logged in from.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
