# The installer, zembrel-VERSION-setup.exe, built with NSIS (Debian: nsis) by
# `cmake --build DIR --target installer`, and with the rest of the build.
find_program(ZEMBREL_MAKENSIS makensis)

# The licence the installer shows and installs as COPYING.txt: Zembrel's,
# and after it the notices of the libraries linked into zembrel-scan.exe for
# -z, which scripts/windows-libs keeps beside them.
set(zembrel_licence ${PROJECT_SOURCE_DIR}/COPYING)
if(ZEMBREL_ARCHIVES)
  file(READ ${PROJECT_SOURCE_DIR}/COPYING licence_text)
  string(APPEND licence_text "\n\nzembrel-scan.exe contains the following libraries, each under "
         "its own licence, to read archives (-z).\n")
  foreach(entry "libarchive:libarchive" "xz:liblzma (XZ Utils)" "zstd:Zstandard (libzstd)"
          "lz4:LZ4 (liblz4)" "bzip2:bzip2 (libbz2)" "zlib:zlib")
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 title)
    set(notice_file ${ZEMBREL_WINDOWS_LIBS}/licences/${file}.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${notice_file})
    file(READ ${notice_file} notice)
    string(APPEND licence_text "\n======== ${title} ========\n\n${notice}")
  endforeach()
  set(zembrel_licence ${CMAKE_CURRENT_BINARY_DIR}/COPYING.txt)
  # Rewritten only when it changes, so that configuring again does not
  # rebuild the installer.
  file(WRITE ${zembrel_licence}.new "${licence_text}")
  file(COPY_FILE ${zembrel_licence}.new ${zembrel_licence} ONLY_IF_DIFFERENT)
endif()

if(ZEMBREL_MAKENSIS)
  set(ZEMBREL_INSTALLER ${PROJECT_BINARY_DIR}/zembrel-${PROJECT_VERSION}-setup.exe
      CACHE INTERNAL "The installer that scripts/windows builds")
  add_custom_command(
    OUTPUT ${ZEMBREL_INSTALLER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/installer
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zembrel> $<TARGET_FILE:zembrel-scan>
            ${CMAKE_CURRENT_BINARY_DIR}/installer
    COMMAND ${ZEMBREL_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
            -DBINDIR=${CMAKE_CURRENT_BINARY_DIR}/installer -DCOPYING=${zembrel_licence}
            -DOUTFILE=${ZEMBREL_INSTALLER} ${PROJECT_SOURCE_DIR}/data/windows/zembrel.nsi
    DEPENDS zembrel zembrel-scan ${PROJECT_SOURCE_DIR}/data/windows/zembrel.nsi
            ${zembrel_licence}
    VERBATIM)
  add_custom_target(installer ALL DEPENDS ${ZEMBREL_INSTALLER})
endif()
