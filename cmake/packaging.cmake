# The Debian package: run `cpack -G DEB` in the build folder. The programs,
# the manual page and the desktop files come from the install rules.

set(ZEMBREL_PACKAGE_CONTACT
    "Zembrel maintainers <maintainers@users.noreply.c-seed-70079bdc.example>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

# /usr/share/doc/PACKAGE of each package, as Debian wants it: the licence in
# the machine-readable copyright format, made from COPYING, and NEWS as the
# changelog of a native package.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/COPYING)
file(READ ${PROJECT_SOURCE_DIR}/COPYING zembrel_copying)
if(NOT zembrel_copying MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "COPYING: no \"Copyright (c) ...\" line followed by the licence")
endif()
set(zembrel_copyright_holder "${CMAKE_MATCH_1}")
# In the copyright file the text is indented by one space, and a blank line
# is a lone dot.
string(REPLACE "\n\n" "\n.\n" zembrel_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " zembrel_license_text " ${zembrel_license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in doc/copyright @ONLY)

# The changelog names the source package, zembrel, which both packages come
# from (their Source field says so).
add_custom_command(OUTPUT doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS
          -DOUTPUT=${PROJECT_BINARY_DIR}/doc/changelog.gz -DPACKAGE=${PROJECT_NAME}
          "-DMAINTAINER=${ZEMBREL_PACKAGE_CONTACT}"
          -P ${CMAKE_CURRENT_LIST_DIR}/news_to_changelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${CMAKE_CURRENT_LIST_DIR}/news_to_changelog.cmake
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zembrel-scan COMPONENT scan)

# The components, each a package: `scan` is zembrel-scan (the command line, its
# manual page and completions; no Qt), `window` is zembrel (the window and its
# desktop files).
set(CPACK_COMPONENTS_ALL scan)
set(zembrel_SCAN_synopsis "list the file names embedded in any file, command line")
set(zembrel_WINDOW_synopsis "list the file names embedded in any file, window")
set(CPACK_COMPONENT_SCAN_DISPLAY_NAME zembrel-scan)
set(CPACK_DEBIAN_SCAN_PACKAGE_NAME zembrel-scan)
set(CPACK_COMPONENT_SCAN_DESCRIPTION
    "This package holds the command-line tool, zembrel-scan, which can also print
only the names, or JSON Lines, and walk folders; with its manual page and its
completions for bash and zsh.")
if(TARGET zembrel)
  install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zembrel COMPONENT window)
  list(APPEND CPACK_COMPONENTS_ALL window)
  set(CPACK_COMPONENT_WINDOW_DISPLAY_NAME zembrel)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME zembrel)
  set(CPACK_COMPONENT_WINDOW_DESCRIPTION
      "This package holds the window, zembrel, with its desktop entry and icon.
The command-line tool is in the package zembrel-scan.")
  # dpkg-shlibdeps adds the packages of the libraries the window links (Qt 6
  # Widgets, whose libqt6gui6 also holds the X11 display plugin, and the C++
  # runtime) to what no linked library tells: the report is laid out for the
  # IPA Gothic font, and Qt needs a plugin of its own to talk Wayland.
  # The window icon is SVG, drawn by a Qt plugin that no library links to.
  # Qt's own texts (the file chooser, the buttons) come in Japanese from
  # qt6-translations-l10n.
  set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
      "fonts-ipafont-gothic, libqt6svg6, qt6-translations-l10n")
  # Wayland's plugin is recommended, as Debian 12's Qt 6 applications that
  # name it do (calibre, explosive-c4; none suggests it): without it the
  # window still runs through XWayland. The command line is recommended too:
  # the window links the engine itself and runs without it, but users of one
  # want the other in all but unusual installations (Policy 7.2), and those
  # who had the single package of earlier builds keep it on upgrade.
  set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "qt6-wayland, zembrel-scan (= ${PROJECT_VERSION})")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Written to CPackConfig.cmake escaped, so that the backslashes of the
# description come through as they are.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME zembrel)
set(CPACK_PACKAGE_VENDOR "Zembrel maintainers")
set(CPACK_PACKAGE_CONTACT "${ZEMBREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the file names embedded in any file")
# Lines of the long description stay within 80 columns, as dpkg shows them.
# Each package's description is its own synopsis, the common paragraph and
# its own; cpack_config.cmake.in keeps CPack from adding the summary.
set(zembrel_common_description
    "Zembrel reads all the bytes of a file, usually an executable or a library,
and lists every distinct name with a three-letter extension it contains, such
as an import name (KERNEL32.dll) or a path (C:\\WINDOWS\\SYSTEM\\FOO.DLL),
numbered in the order found, then how many there are. Its texts are Japanese.
.
")
foreach(component SCAN WINDOW)
  if(DEFINED CPACK_COMPONENT_${component}_DESCRIPTION)
    set(CPACK_DEBIAN_${component}_DESCRIPTION
        "${zembrel_${component}_synopsis}\n${zembrel_common_description}${CPACK_COMPONENT_${component}_DESCRIPTION}")
  endif()
endforeach()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zembrel)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the libraries the programs link: for zembrel-scan,
# the C and C++ runtimes. libarchive and libgsf (-z) and libcrypto
# (--sha256) are loaded with dlopen() by their sonames, which it cannot see:
# they are named here, by the packages that hold libarchive.so.13,
# libgsf-1.so.114 and libcrypto.so.3, with the version dpkg-shlibdeps would
# write were they linked: the newest that the package's symbols file gives
# the functions called (the lists in scan/archive/archive_library.h,
# scan/archive/posix/gsf_library.h and scan/posix/crypto_library.h;
# archive_read_support_format_rar5 needs 3.4.0). The package test checks
# these against the symbols files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(ZEMBREL_CRYPTO_DEPENDS "libssl3 (>= 3.0.0)")
if(ZEMBREL_ARCHIVES)
  set(CPACK_DEBIAN_SCAN_PACKAGE_DEPENDS
      "libarchive13 (>= 3.4.0), libgsf-1-114 (>= 1.14.8), ${ZEMBREL_CRYPTO_DEPENDS}")
else()
  set(CPACK_DEBIAN_SCAN_PACKAGE_DEPENDS "${ZEMBREL_CRYPTO_DEPENDS}")
endif()

# Reproducible packages: two builds of one commit give the same bytes. The
# files' times are SOURCE_DATE_EPOCH's, which, when it is not set, is the
# last commit's time, taken when cpack runs (cpack_config.cmake.in). CPack
# itself writes root as every file's owner and the files in a fixed order.
# The umask is not undone: CPack takes the folders' and its own files'
# permissions from it, so packages are built under umask 022, as
# dpkg-buildpackage does.
set(ZEMBREL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_config.cmake.in
               ${PROJECT_BINARY_DIR}/cpack_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_config.cmake)

include(CPack)
