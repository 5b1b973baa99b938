# The Windows installer: cpack -G NSIS in the cross build writes mirvane-VERSION-win64.exe, a
# 64-bit NSIS installer (Debian's nsis) from our template beside this file. It holds the
# programs in bin\ (the windows, mirvane.exe, and the command line), the README and the
# licence, with Start-menu shortcuts: "Mirvane" for the windows (CPACK_PACKAGE_EXECUTABLES),
# and for the command line a console in the install folder (NSIS.template.in).
# README.txt is the users' README beside this file (Chinese, then English), not the developers'
# README.md. Both texts are installed with Windows line ends and a byte-order mark, so that
# every Notepad reads them as UTF-8.
set(installer_texts ${CMAKE_CURRENT_BINARY_DIR}/installer-texts)
file(MAKE_DIRECTORY ${installer_texts})
foreach(pair "packaging/windows/README.txt;README.txt" "LICENSE;LICENSE.txt")
  list(GET pair 0 source)
  list(GET pair 1 name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  string(ASCII 239 187 191 bom)
  file(WRITE ${installer_texts}/${name} "${bom}${text}")
  file(WRITE ${installer_texts}/${name}.plain "${text}")
  install(FILES ${installer_texts}/${name} DESTINATION .)
endforeach()
# The licence page: NSIS reads a text file as UTF-16 when it starts with a byte-order mark
# (iconv's UTF-16 writes one), else in the code page of the machine that builds it.
execute_process(COMMAND iconv -f UTF-8 -t UTF-16 ${installer_texts}/LICENSE.txt.plain
                OUTPUT_FILE ${installer_texts}/LICENSE-utf16.txt RESULT_VARIABLE iconv_result)
if(NOT iconv_result EQUAL 0)
  message(FATAL_ERROR "iconv could not convert the licence to UTF-16: ${iconv_result}")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${installer_texts}/LICENSE-utf16.txt)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Mirvane)
set(CPACK_PACKAGE_VENDOR "${MIRVANE_MAKER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME mirvane-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Mirvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Mirvane)
set(CPACK_NSIS_PACKAGE_NAME "Mirvane ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Mirvane ${PROJECT_VERSION}")
set(CPACK_NSIS_URL_INFO_ABOUT "${MIRVANE_WEB_ADDRESS}")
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
