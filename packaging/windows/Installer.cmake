# The Windows installer: cpack -G NSIS in the cross build writes mirvane-VERSION-win64.exe, a
# 64-bit NSIS installer (Debian's nsis) from our template beside this file. It holds the
# programs in bin\ (the windows, mirvane.exe, and the command line), the README and the
# licence, with Start-menu shortcuts: "Mirvane" for the windows (CPACK_PACKAGE_EXECUTABLES),
# and for the command line a console in the install folder (NSIS.template.in).
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

file(STRINGS ${PROJECT_SOURCE_DIR}/codec/Values.h maker REGEX "kMakerName")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" maker "${maker}")
file(STRINGS ${PROJECT_SOURCE_DIR}/codec/Values.h address REGEX "kWebAddress")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" address "${address}")

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Mirvane)
set(CPACK_PACKAGE_VENDOR "${maker}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME mirvane-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Mirvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Mirvane)
set(CPACK_NSIS_PACKAGE_NAME "Mirvane ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Mirvane ${PROJECT_VERSION}")
set(CPACK_NSIS_URL_INFO_ABOUT "${address}")
# 64-bit: Wine here and the programs are 64-bit only, and the default stub is 32-bit.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_COMPRESSOR lzma)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/mirvane.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/windows/mirvane.ico)
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
if(TARGET mirvane)
  set(CPACK_PACKAGE_EXECUTABLES mirvane Mirvane)
endif()
# Our NSIS.template.in takes the place of CPack's.
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
include(CPack)
