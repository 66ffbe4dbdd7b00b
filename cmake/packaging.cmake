# The Debian package: run `cpack -G DEB` in the build folder. The programs,
# the manual page and the desktop files come from the install rules.

set(ZEMBREL_PACKAGE_CONTACT
    "Zembrel maintainers <maintainers@users.noreply.c-seed-70079bdc.example>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

# /usr/share/doc/zembrel, as Debian wants it: the licence in the
# machine-readable copyright format, made from COPYING, and NEWS as the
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

add_custom_command(OUTPUT doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS
          -DOUTPUT=${PROJECT_BINARY_DIR}/doc/changelog.gz -DPACKAGE=${PROJECT_NAME}
          "-DMAINTAINER=${ZEMBREL_PACKAGE_CONTACT}"
          -P ${CMAKE_CURRENT_LIST_DIR}/news_to_changelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${CMAKE_CURRENT_LIST_DIR}/news_to_changelog.cmake
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET zembrel)
  set(zembrel_package_holds "This package holds the window, zembrel, and the command-line tool,
zembrel-scan, which can also print only the names, or JSON Lines.")
  # dpkg-shlibdeps adds the packages of the libraries the programs link (Qt 6
  # Widgets, whose libqt6gui6 also holds the X11 display plugin, and the C++
  # runtime) to what no linked library tells: the report is laid out for the
  # IPA Gothic font, and Qt needs a plugin of its own to talk Wayland.
  # The window icon is SVG, drawn by a Qt plugin that no library links to.
  # Qt's own texts (the file chooser, the buttons) come in Japanese from
  # qt6-translations-l10n.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, libqt6svg6, qt6-translations-l10n")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
else()
  set(zembrel_package_holds "This package holds the command-line tool, zembrel-scan, which can also
print only the names, or JSON Lines.")
endif()

set(CPACK_GENERATOR DEB)
# Written to CPackConfig.cmake escaped, so that the backslashes of the
# description come through as they are.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME zembrel)
set(CPACK_PACKAGE_VENDOR "Zembrel maintainers")
set(CPACK_PACKAGE_CONTACT "${ZEMBREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the file names embedded in any file")
# Lines of the long description stay within 80 columns, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "Zembrel reads all the bytes of a file, usually an executable or a library,
and lists every distinct name with a three-letter extension it contains, such
as an import name (KERNEL32.dll) or a path (C:\\WINDOWS\\SYSTEM\\FOO.DLL),
numbered in the order found, then how many there are. Its texts are Japanese.
.
${zembrel_package_holds}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
