# Installing QUARN and packing it as a Debian package.
#
# `cmake --install DIR` puts quarn in bin/, its manual page in share/man/man1/, and the README,
# CHANGELOG.md, the documents of doc/ (in doc/ beside the README, so that the README's links hold),
# the examples for cron and systemd, the sample board, the copyright and the Debian changelog in
# share/doc/quarn/.
# `cpack -G DEB` in a build tree packs the same files under /usr (scripts/package does both, with
# Debian's build flags, and checks the result with lintian). The print-catcher of the tests has no
# install rule and so is in neither.
include(GNUInstallDirs)

set(QUARN_PACKAGE_MAINTAINER "THE SYSOP <sysop@bbs.example.org>"
    CACHE STRING "The Debian package's maintainer: name <address>")

# The manual page and the changelog compressed as Debian wants them: gzip -9, no name or time
# stamp inside, so that the same text always gives the same bytes.
find_program(QUARN_GZIP gzip REQUIRED)
function(quarn_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${QUARN_GZIP} ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
quarn_gzip(${PROJECT_SOURCE_DIR}/doc/quarn.1 ${CMAKE_CURRENT_BINARY_DIR}/quarn.1.gz)
quarn_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_target(quarn_docs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quarn.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

install(TARGETS quarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quarn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md CHANGELOG.md packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES doc/reliability.md doc/performance.md doc/windows.md doc/developing.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(FILES examples/quarn.cron examples/quarn.logrotate examples/quarn.service examples/quarn.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The sample board: a pending report, an archive and a log in DOS text, to try a run on a copy.
install(FILES sample/quarnu.rep sample/newuser.rep sample/process.log
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/sample-board)
# Its report is code page 437 on purpose, which lintian is told.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quarn)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly new-user batch for a DOS-style bulletin-board system")
set(CPACK_PACKAGE_DESCRIPTION
"QUARN moves the day's new registrations of a bulletin-board system from the
pending report quarnu.rep to the end of a cumulative archive, prints them under
a dated heading through CUPS or on the parallel port, records the run in
process.log and deletes the pending report. It asks nothing and ends by itself,
so cron or a systemd timer can run it every night.

Its files stay byte for byte what DOS-era BBS software expects: lines end in
CR LF, a 0x1A mark ends a file's data, names are 8.3 names, and failures are
logged with the classic numbered errors.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary links (dpkg-shlibdeps), not from a list kept here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, printer-driver-cups-pdf, logrotate")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
