# The Debian package: `cpack -G DEB` in the build folder (or `cpack --preset release`) makes
# mirvane_<version>_amd64.deb of everything `cmake --install` puts in place, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Mirvane Team")
set(CPACK_PACKAGE_CONTACT "Mirvane Team <author@mirvane.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://mirvane.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Mirvane Team <author@mirvane.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link, as dpkg-shlibdeps finds them; then what the windows need
# besides: a platform plugin to open at all, and a font that has the Chinese characters.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-qpa-plugins")
# The toolkit's own dialog texts (buttons, file dialogs) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
# The first line is the synopsis; an empty line separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"protect HTML pages against casual reading of their source
Mirvane rewrites an HTML page into a protected page whose source shows only
one escaped string, while a browser still displays the page as before. It
restores such pages, and does both for every page of a folder tree in place,
with optional backup copies that it can later restore or delete.

The package holds the desktop program mirvane, whose window is in Chinese,
and the command-line program mirvane-cli, which gives the same results.

加密html网页，保护源代码不被随意查看或编辑：加密后的网页仍能正常浏览，
源代码只显示一串转义字符。也能解密还原，并支持目录及子目录的批量加密解密，
可备份原文件，以后还原或删除备份。包括中文界面的桌面程序 mirvane
和命令行程序 mirvane-cli。")

include(CPack)
