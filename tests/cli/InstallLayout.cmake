# Installs the build into PREFIX and checks what lands there.
# -DBUILD_DIR, -DPREFIX, -DBINDIR, -DDATADIR, -DWITH_UI (ON when the desktop program is built).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

# The command-line program runs from its installed place.
execute_process(COMMAND "${PREFIX}/${BINDIR}/mirvane-cli" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "^mirvane-cli \\(Mirvane\\) 2\\.5\n$")
  message(FATAL_ERROR "installed mirvane-cli --version gave ${result}: ${version}")
endif()

# The documents, the manual page and the completion of the command line.
foreach(file IN ITEMS "doc/mirvane/copyright" "doc/mirvane/changelog.gz" "man/man1/mirvane-cli.1.gz"
                      "bash-completion/completions/mirvane-cli")
  if(NOT EXISTS "${PREFIX}/${DATADIR}/${file}")
    message(FATAL_ERROR "share/${file} is missing")
  endif()
endforeach()

if(WITH_UI)
  foreach(file IN ITEMS "${BINDIR}/mirvane" "${DATADIR}/man/man1/mirvane.1.gz"
                        "${DATADIR}/metainfo/org.example.mirvane.metainfo.xml")
    if(NOT EXISTS "${PREFIX}/${file}")
      message(FATAL_ERROR "${file} is missing")
    endif()
  endforeach()

  set(entry "${PREFIX}/${DATADIR}/applications/org.example.mirvane.desktop")
  if(NOT EXISTS "${entry}")
    message(FATAL_ERROR "the desktop entry is missing")
  endif()
  file(STRINGS "${entry}" lines ENCODING UTF-8)
  foreach(line IN ITEMS "[Desktop Entry]" "Type=Application" "Name=Mirvane" "Exec=mirvane"
                        "Icon=mirvane" "Terminal=false")
    list(FIND lines "${line}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "the desktop entry lacks the line ${line}")
    endif()
  endforeach()
  foreach(key IN ITEMS "Name\\[zh_CN\\]" "Comment" "Comment\\[zh_CN\\]" "Categories")
    set(matching "${lines}")
    list(FILTER matching INCLUDE REGEX "^${key}=.+")
    if(NOT matching)
      message(FATAL_ERROR "the desktop entry lacks ${key}")
    endif()
  endforeach()

  # Each icon is a PNG of its size: the signature, then the IHDR width and height.
  foreach(size IN ITEMS 16 32 48 64 128 256)
    set(icon "${PREFIX}/${DATADIR}/icons/hicolor/${size}x${size}/apps/mirvane.png")
    if(NOT EXISTS "${icon}")
      message(FATAL_ERROR "the ${size} pixel icon is missing")
    endif()
    file(READ "${icon}" head LIMIT 24 HEX)
    math(EXPR hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 digits)
    string(LENGTH "${digits}" length)
    while(length LESS 8)
      string(PREPEND digits "0")
      math(EXPR length "${length} + 1")
    endwhile()
    string(TOLOWER "${digits}" digits)
    if(NOT head STREQUAL "89504e470d0a1a0a0000000d49484452${digits}${digits}")
      message(FATAL_ERROR "${icon} is no ${size} x ${size} PNG: ${head}")
    endif()
  endforeach()
endif()
message(STATUS "installed layout in ${PREFIX} is complete")
