# What a desk installs, and the .deb that carries it (scripts/package builds and checks it).
# The version is the project's; the changelog's newest entry must name the same one.

include(GNUInstallDirs)

set(TARNWELL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS tarnwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${TARNWELL_PACKAGING_DIR}/tarnwell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${TARNWELL_PACKAGING_DIR}/icons/${size}/tarnwell.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The schema; the migrations, in a folder of their own that `tarnwell --migrate` (and the
# guide's loop) runs whole; the set-up scripts, which need the server's root and are no
# migrations, apart. The demo's made-up people stay out of a county's desks.
install(FILES ${CMAKE_SOURCE_DIR}/sql/schema.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnwell)
file(GLOB TARNWELL_MIGRATION_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sql/migrations/[0-9][0-9][0-9]-*.sql)
install(FILES ${TARNWELL_MIGRATION_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnwell/migrations)
file(GLOB TARNWELL_SETUP_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sql/*.sql ${CMAKE_SOURCE_DIR}/sql/setup/*.sql)
list(FILTER TARNWELL_SETUP_FILES EXCLUDE REGEX "/(demo|schema)\\.sql$")
install(FILES ${TARNWELL_SETUP_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnwell/setup)


# The system-wide settings every user of the desk starts from (a conffile: kept on upgrade).
install(FILES ${TARNWELL_PACKAGING_DIR}/tarnwell.conf DESTINATION /etc/tarnwell)

# Documentation, the changelog and the manual page, compressed the way Debian keeps them.
set(TARNWELL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tarnwell)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/deploy.md ${CMAKE_SOURCE_DIR}/docs/scaling.md
              ${TARNWELL_PACKAGING_DIR}/copyright
        DESTINATION ${TARNWELL_DOC_DIR})
set(TARNWELL_GZ_DIR ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(
  OUTPUT ${TARNWELL_GZ_DIR}/changelog.gz ${TARNWELL_GZ_DIR}/tarnwell.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWELL_GZ_DIR}
  COMMAND gzip -9nc ${TARNWELL_PACKAGING_DIR}/changelog > ${TARNWELL_GZ_DIR}/changelog.gz
  COMMAND gzip -9nc ${TARNWELL_PACKAGING_DIR}/tarnwell.1 > ${TARNWELL_GZ_DIR}/tarnwell.1.gz
  DEPENDS ${TARNWELL_PACKAGING_DIR}/changelog ${TARNWELL_PACKAGING_DIR}/tarnwell.1
  VERBATIM)
add_custom_target(tarnwell_package_files ALL
  DEPENDS ${TARNWELL_GZ_DIR}/changelog.gz ${TARNWELL_GZ_DIR}/tarnwell.1.gz)
install(FILES ${TARNWELL_GZ_DIR}/changelog.gz DESTINATION ${TARNWELL_DOC_DIR})
install(FILES ${TARNWELL_GZ_DIR}/tarnwell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(STRINGS ${TARNWELL_PACKAGING_DIR}/changelog TARNWELL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TARNWELL_CHANGELOG_TOP MATCHES "^tarnwell \\(${PROJECT_VERSION}\\)")
  message(FATAL_ERROR "packaging/changelog starts with '${TARNWELL_CHANGELOG_TOP}'; "
                      "its newest entry must be for version ${PROJECT_VERSION}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Tarnwell developers <tarnwell-dev@lists.tarnwell.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "student aid lists for a county education bureau")
# CPack puts the summary on the first line; this is the rest (one string: no list separators).
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tarnwell is the desktop client with which a county education bureau, its\n"
  "townships and schools collect, check and aggregate the lists of students\n"
  "who receive poverty-alleviation aid. All data lives on one MariaDB or MySQL\n"
  "server; this package is what each desk installs.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmariadb3 carries the client's authentication plugins, caching_sha2_password among them,
# which MySQL 8 uses for its accounts by default; the program loads it at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmariadb3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mariadb-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TARNWELL_PACKAGING_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
