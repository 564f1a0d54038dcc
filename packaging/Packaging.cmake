# Installing beside the programs: manual pages, bash completion, AppStream metadata and the
# Debian package's documents; and the Debian package itself (`cmake --build build --target
# package` writes vestrel_<version>_<arch>.deb). Included from the top CMakeLists.txt after the
# targets, so that the version is the project's.
include(GNUInstallDirs)

set(VESTREL_MAINTAINER "Vestrel maintainers" CACHE STRING "The package's maintainer")
set(VESTREL_MAINTAINER_EMAIL "<vestrel@orvane.invalid>" CACHE STRING
    "The maintainer's e-mail address, in angle brackets")
set(VESTREL_HOMEPAGE "" CACHE STRING "The project's home page, for the package (optional)")

set(_pkg_src ${CMAKE_CURRENT_LIST_DIR})
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(_pkg_docdir ${CMAKE_INSTALL_DATADIR}/doc/vestrel)

# Debian wants manual pages and the changelog compressed, without a time stamp (gzip -n).
configure_file(${_pkg_src}/changelog.in ${_pkg_out}/changelog @ONLY)
set(_pkg_gz_sources ${_pkg_src}/vestrel-cli.1 ${_pkg_out}/changelog)
if(VESTREL_VIEWER)
  list(APPEND _pkg_gz_sources ${_pkg_src}/vestrel.1)
endif()
set(_pkg_gz_outputs)
foreach(_src IN LISTS _pkg_gz_sources)
  get_filename_component(_name ${_src} NAME)
  add_custom_command(OUTPUT ${_pkg_out}/${_name}.gz
                     COMMAND gzip -9n -c ${_src} > ${_pkg_out}/${_name}.gz
                     DEPENDS ${_src} VERBATIM)
  list(APPEND _pkg_gz_outputs ${_pkg_out}/${_name}.gz)
endforeach()
add_custom_target(vestrel_compressed_docs ALL DEPENDS ${_pkg_gz_outputs})

install(FILES ${_pkg_out}/vestrel-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pkg_src}/vestrel-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vestrel-cli)
install(FILES ${_pkg_out}/changelog.gz ${_pkg_src}/copyright DESTINATION ${_pkg_docdir})
if(VESTREL_VIEWER)
  install(FILES ${_pkg_out}/vestrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${_pkg_src}/org.orvane.Vestrel.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# ---- the Debian package ---------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${VESTREL_MAINTAINER}")
set(CPACK_PACKAGE_CONTACT "${VESTREL_MAINTAINER} ${VESTREL_MAINTAINER_EMAIL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for Windows executable files (PE, NE, LE)")
set(CPACK_PACKAGE_DESCRIPTION
    "Vestrel reads Windows executable files (EXE, DLL, OCX, SYS and the\n"
    "like) and shows their headers, sections, data directories, exports,\n"
    "imports, resources, .NET metadata, load configuration, debug entries,\n"
    "Delphi forms and classes, version information, a security summary and\n"
    "the Authenticode signatures. It names the installer, packer, protector\n"
    "and compiler that made a file.\n"
    "\n"
    "The package holds the desktop viewer vestrel (Qt 6) and the command-line\n"
    "tool vestrel-cli, which gives the same analysis as text or JSON, extracts\n"
    "resources, compares two files, walks folders of samples and edits\n"
    "version resources.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESTREL_MAINTAINER} ${VESTREL_MAINTAINER_EMAIL}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(VESTREL_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VESTREL_HOMEPAGE}")
endif()
# Only what `cmake --install` puts in place, owned by root with the usual modes.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
