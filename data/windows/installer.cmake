# The installer, zembrel-VERSION-setup.exe, built with NSIS (Debian: nsis) by
# `cmake --build DIR --target installer`, and with the rest of the build.
find_program(ZEMBREL_MAKENSIS makensis)
if(ZEMBREL_MAKENSIS)
  set(ZEMBREL_INSTALLER ${PROJECT_BINARY_DIR}/zembrel-${PROJECT_VERSION}-setup.exe
      CACHE INTERNAL "The installer that scripts/windows builds")
  add_custom_command(
    OUTPUT ${ZEMBREL_INSTALLER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/installer
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zembrel> $<TARGET_FILE:zembrel-scan>
            ${CMAKE_CURRENT_BINARY_DIR}/installer
    COMMAND ${ZEMBREL_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
            -DBINDIR=${CMAKE_CURRENT_BINARY_DIR}/installer -DCOPYING=${PROJECT_SOURCE_DIR}/COPYING
            -DOUTFILE=${ZEMBREL_INSTALLER} ${PROJECT_SOURCE_DIR}/data/windows/zembrel.nsi
    DEPENDS zembrel zembrel-scan ${PROJECT_SOURCE_DIR}/data/windows/zembrel.nsi
            ${PROJECT_SOURCE_DIR}/COPYING
    VERBATIM)
  add_custom_target(installer ALL DEPENDS ${ZEMBREL_INSTALLER})
endif()
