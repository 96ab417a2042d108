# The Debian package, built by CPack's DEB generator (`make package`):
# huewave_<version>_<arch>.deb with the programs, their manual pages, a menu
# entry, icons painted by huewave-export, AppStream metadata, the changelog
# and copyright file Debian asks for, a short README, and HUEWAVE.COM where
# it was built.
# Dependencies come from the binaries (dpkg-shlibdeps). The version is the
# project's own; the release date is the one below.

if(CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()  # it runs huewave-export as it builds, and packages for Debian
endif()

set(HUEWAVE_RELEASE_DATE 2026-12-21)
# Who makes the package and where the project lives, named once: the
# control file, changelog, copyright file, AppStream metadata and the
# package's README all read these. The project has no address and no web
# page of its own, so none is made up: the maintainer is whoever builds the
# package (DEBFULLNAME and DEBEMAIL, as Debian's own tools read them, else
# the checkout's git identity), and a web page is named only where one is
# given.
if(DEFINED ENV{DEBEMAIL} AND "$ENV{DEBEMAIL}" MATCHES "<")
  set(huewave_builder "$ENV{DEBEMAIL}")
elseif(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
  set(huewave_builder "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%an\ <%ae>
    OUTPUT_VARIABLE huewave_builder OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} config user.name
    OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} config user.email
    OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(git_name AND git_email)
    set(huewave_builder "${git_name} <${git_email}>")
  endif()
endif()
set(HUEWAVE_MAINTAINER "${huewave_builder}"
  CACHE STRING "Maintainer of the Debian package, \"Name <address>\" (make package needs one)")
set(HUEWAVE_HOMEPAGE "" CACHE STRING "huewave's web page, ending in /; none unless given")
set(HUEWAVE_APPSTREAM_ID example.huewave.huewave CACHE STRING
  "AppStream id: the web page's host reversed, then the program's name")
if(NOT HUEWAVE_MAINTAINER)
  message(STATUS "make package needs a maintainer: set DEBEMAIL or -DHUEWAVE_MAINTAINER=\"Name <address>\"")
endif()
# The lines that name the web page, where there is one.
set(HUEWAVE_PAGE_README "")
set(HUEWAVE_PAGE_COPYRIGHT "")
set(HUEWAVE_PAGE_METAINFO "")
if(HUEWAVE_HOMEPAGE)
  set(HUEWAVE_PAGE_README "Web page: ${HUEWAVE_HOMEPAGE}\n")
  set(HUEWAVE_PAGE_COPYRIGHT "Source: ${HUEWAVE_HOMEPAGE}\n")
  set(HUEWAVE_PAGE_METAINFO "  <url type=\"homepage\">${HUEWAVE_HOMEPAGE}</url>
  <screenshots>
    <screenshot type=\"default\">
      <caption>A plasma picture filling the desktop at 4:3</caption>
      <image>${HUEWAVE_HOMEPAGE}screenshot.png</image>
    </screenshot>
  </screenshots>
")
endif()

set(out ${CMAKE_BINARY_DIR}/packaging)
set(here ${CMAKE_CURRENT_LIST_DIR})

# Manual pages, compressed as Debian wants them; huewave-export's is its --help.
set(man_pages)
foreach(page huewave huewave-term)
  add_custom_command(OUTPUT ${out}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_SOURCE_DIR}/man/${page}.1 -DVERSION=${PROJECT_VERSION}
            -DOUT=${out}/${page}.1.gz -P ${here}/man_page.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 ${here}/man_page.cmake VERBATIM)
  list(APPEND man_pages ${out}/${page}.1.gz)
endforeach()
add_custom_command(OUTPUT ${out}/huewave-export.1.gz
  COMMAND ${CMAKE_COMMAND} -DHELP=$<TARGET_FILE:huewave-export> -DNAME=huewave-export
          "-DSUMMARY=huewave's pictures as PNG, GIF, WebP, APNG, MP4, WebM and picture files"
          -DVERSION=${PROJECT_VERSION} -DOUT=${out}/huewave-export.1.gz -P ${here}/man_page.cmake
  DEPENDS huewave-export ${here}/man_page.cmake VERBATIM)
list(APPEND man_pages ${out}/huewave-export.1.gz)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# huewave-saver's in section 6, with the other screensavers'.
add_custom_command(OUTPUT ${out}/huewave-saver.6.gz
  COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_SOURCE_DIR}/man/huewave-saver.6 -DVERSION=${PROJECT_VERSION}
          -DOUT=${out}/huewave-saver.6.gz -P ${here}/man_page.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/man/huewave-saver.6 ${here}/man_page.cmake VERBATIM)
install(FILES ${out}/huewave-saver.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# Icons in the sizes the icon theme asks for.
include(${here}/icon.cmake)
set(icons)
foreach(size 48 128 256)
  set(icon ${out}/icons/${size}x${size}/huewave.png)
  huewave_icon(${size} ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND icons ${icon})
endforeach()

# The Windows programs' icon (src/machine/win32/), the same picture in the
# sizes Windows shows: 16 to 48 pixels as bitmaps, 256 as a PNG of the
# picture's own 256 colours or so (small enough for a 64 KiB program).
if(TARGET huewave_exe)
  find_program(HUEWAVE_ICOTOOL icotool REQUIRED)
  set(windows_sizes)
  foreach(size 16 24 32 48 256)
    set(format PNG32)
    if(size EQUAL 256)
      set(format PNG8)
    endif()
    huewave_icon(${size} ${out}/windows-icon/${size}.png ${format})
    list(APPEND windows_sizes ${out}/windows-icon/${size}.png)
  endforeach()
  list(POP_BACK windows_sizes large)
  add_custom_command(OUTPUT ${out}/huewave.ico
    COMMAND ${HUEWAVE_ICOTOOL} -c -b 32 -o ${out}/huewave.ico ${windows_sizes} --raw=${large}
    DEPENDS ${windows_sizes} ${large} VERBATIM)
  add_custom_target(huewave_windows_icon DEPENDS ${out}/huewave.ico)
  add_dependencies(huewave_windows_icon huewave_package_files)  # whose rule paints the picture first
endif()

# The changelog and the metadata name this release.
execute_process(COMMAND date -u -R -d "${HUEWAVE_RELEASE_DATE}"
  OUTPUT_VARIABLE huewave_release_time OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${here}/changelog.in ${out}/changelog @ONLY)
add_custom_command(OUTPUT ${out}/changelog.gz
  COMMAND gzip -9nkf ${out}/changelog
  DEPENDS ${out}/changelog VERBATIM)
configure_file(${here}/metainfo.xml.in ${out}/${HUEWAVE_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${here}/README.in ${out}/README @ONLY)

# The copyright file in Debian's machine-readable form, its licence the
# LICENSE file's own words.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
set(huewave_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " huewave_license_text " ${license}")
configure_file(${here}/copyright.in ${out}/copyright @ONLY)

add_custom_target(huewave_package_files ALL
  DEPENDS ${man_pages} ${out}/huewave-saver.6.gz ${icons} ${out}/changelog.gz)

install(FILES ${here}/huewave.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${out}/${HUEWAVE_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${out}/copyright ${out}/changelog.gz ${out}/README DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET huewave_com)
  install(FILES ${CMAKE_BINARY_DIR}/HUEWAVE.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/huewave)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME huewave)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plasma picture animated by rotating its palette")
set(CPACK_PACKAGE_DESCRIPTION
"huewave paints a plasma picture, a cloud of color made by recursive midpoint
displacement, on a screen of 320 by 200 pixels in 256 colors, and animates it
by rotating the colors of its palette until a key is pressed.

It covers the desktop at 4:3, or draws in a text terminal where there is no
desktop (huewave-term). huewave-saver is the same as a screensaver for
XScreenSaver. huewave-export writes the same picture and animation as PNG,
animated GIF, WebP or APNG, MP4 or WebM video, or picture files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # huewave_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HUEWAVE_MAINTAINER}")
if(HUEWAVE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HUEWAVE_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)  # as the menu entry's category
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)  # huewave-saver's host
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Directories as Debian has them, whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
# The source tarball is `make dist` (packaging/dist.cmake): the files git
# tracks. CPack's source packages would be the whole folder, build trees
# and all; without their configuration there is no package_source target.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)

# The package built, linted, unpacked and run; the source tarball of make
# dist, its file list and a build from it alone. Not in the sanitizer
# build: its Debug programs with run-time checks are not what is shipped.
if(HUEWAVE_TESTS AND NOT HUEWAVE_SANITIZE)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME package_deb
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/e2e/package_e2e.py
            ${CMAKE_CPACK_COMMAND} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${HUEWAVE_APPSTREAM_ID}
            $<TARGET_EXISTS:huewave_com>)
  set_tests_properties(package_deb PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 600)
  add_test(NAME package_dist
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/e2e/dist_e2e.py
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package_dist PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
