# Installation and the Debian package: the program, its desktop entry and AppStream metadata,
# its icons (the program's own icon group, and the same drawing at the desktop's other sizes)
# in the hicolor theme, its man page, changelog and copyright.
#   cmake --install <build> [--prefix /usr]      cpack -G DEB   (in the build directory)
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(VELLOC_GZIP gzip REQUIRED)

# Everything below is component "velloc": the package carries that and nothing that another
# project pulled into the build might install.
set(VELLOC_INSTALL_COMPONENT velloc)
set(VELLOC_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)
set(VELLOC_PACKAGE_MAINTAINER "Velloc maintainers <maintainers@velloc.invalid>" CACHE STRING
  "Maintainer of the Debian package and its changelog")
set(VELLOC_HOMEPAGE "https://velloc.invalid" CACHE STRING
  "Home page named by the AppStream metadata (its screenshot is <home page>/screenshots/velloc-desktop.png)")

install(TARGETS velloc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT ${VELLOC_INSTALL_COMPONENT})
# The compilers' notes (.comment) are of no use in the installed program; its resources
# (.velloc.res) stay.
if(CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velloc\" COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT ${VELLOC_INSTALL_COMPONENT})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/velloc.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT ${VELLOC_INSTALL_COMPONENT})

# The theme's icons at the program's own sizes are the 32-bit images of icon group 128 as the
# resource compiler stored them, so the desktop shows the same icon as the program's windows;
# the desktop's other sizes, and the scalable one, are the same drawing by the icon's
# generator.
set(VELLOC_ICON_GROUP 128)
set(VELLOC_ICON_SIZES 16 24 32 48)
set(VELLOC_DRAWN_ICON_SIZES 22 64 128 256)
get_property(VELLOC_RES_FILE GLOBAL PROPERTY VELLOC_RES_FILE)
set(VELLOC_ICON_DIR ${VELLOC_PACKAGING_DIR}/icons)
set(icon_files "")
set(drawn_icon_files "")
foreach(size IN LISTS VELLOC_ICON_SIZES VELLOC_DRAWN_ICON_SIZES)
  set(file ${VELLOC_ICON_DIR}/${size}x${size}/velloc.png)
  if(size IN_LIST VELLOC_ICON_SIZES)
    list(APPEND icon_files ${file})
  else()
    list(APPEND drawn_icon_files ${file})
  endif()
  install(FILES ${file}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    COMPONENT ${VELLOC_INSTALL_COMPONENT})
endforeach()
set(svg_icon ${VELLOC_ICON_DIR}/scalable/velloc.svg)
install(FILES ${svg_icon}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT ${VELLOC_INSTALL_COMPONENT})
list(JOIN VELLOC_ICON_SIZES "," icon_size_list)
list(JOIN VELLOC_DRAWN_ICON_SIZES "," drawn_icon_size_list)
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/res/tools/ico_to_png.py
          --group ${VELLOC_ICON_GROUP} --sizes ${icon_size_list}
          --out-dir ${VELLOC_ICON_DIR} --name velloc ${VELLOC_RES_FILE}
  DEPENDS ${VELLOC_RES_FILE} ${PROJECT_SOURCE_DIR}/res/tools/ico_to_png.py
  COMMENT "Icons for the desktop from icon group ${VELLOC_ICON_GROUP}"
  VERBATIM)
add_custom_command(
  OUTPUT ${drawn_icon_files} ${svg_icon}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/res/tools/make_icon.py
          --png ${drawn_icon_size_list} --out-dir ${VELLOC_ICON_DIR} --name velloc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELLOC_ICON_DIR}/scalable
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/res/tools/make_icon.py --svg ${svg_icon}
  DEPENDS ${PROJECT_SOURCE_DIR}/res/tools/make_icon.py ${PROJECT_SOURCE_DIR}/res/tools/ico_to_png.py
  COMMENT "Icons for the desktop at its other sizes, and the scalable one"
  VERBATIM)

# What software centres show (AppStream), under the component's ID.
set(VELLOC_APPSTREAM_ID invalid.velloc.Velloc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/velloc.metainfo.xml.in
  ${VELLOC_PACKAGING_DIR}/${VELLOC_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${VELLOC_PACKAGING_DIR}/${VELLOC_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT ${VELLOC_INSTALL_COMPONENT})

# The copyright in Debian's machine-readable form.
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${VELLOC_PACKAGING_DIR}/copyright @ONLY)
install(FILES ${VELLOC_PACKAGING_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velloc
  COMPONENT ${VELLOC_INSTALL_COMPONENT})

# Debian keeps man pages compressed; -n leaves the time stamp out so the bytes are reproducible.
configure_file(${PROJECT_SOURCE_DIR}/packaging/velloc.1 ${VELLOC_PACKAGING_DIR}/velloc.1 @ONLY)
add_custom_command(
  OUTPUT ${VELLOC_PACKAGING_DIR}/velloc.1.gz
  COMMAND ${VELLOC_GZIP} -9 -n -c ${VELLOC_PACKAGING_DIR}/velloc.1 > ${VELLOC_PACKAGING_DIR}/velloc.1.gz
  DEPENDS ${VELLOC_PACKAGING_DIR}/velloc.1
  COMMENT "Compressing the man page"
  VERBATIM)
install(FILES ${VELLOC_PACKAGING_DIR}/velloc.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT ${VELLOC_INSTALL_COMPONENT})

# A native package's changelog, where Debian keeps it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${VELLOC_PACKAGING_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${VELLOC_PACKAGING_DIR}/changelog.gz
  COMMAND ${VELLOC_GZIP} -9 -n -c ${VELLOC_PACKAGING_DIR}/changelog > ${VELLOC_PACKAGING_DIR}/changelog.gz
  DEPENDS ${VELLOC_PACKAGING_DIR}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
install(FILES ${VELLOC_PACKAGING_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velloc
  COMPONENT ${VELLOC_INSTALL_COMPONENT})

add_custom_target(velloc_desktop_files ALL
  DEPENDS ${icon_files} ${drawn_icon_files} ${svg_icon} ${VELLOC_PACKAGING_DIR}/velloc.1.gz
          ${VELLOC_PACKAGING_DIR}/changelog.gz)
add_dependencies(velloc_desktop_files velloc_res_file)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velloc)
set(CPACK_PACKAGE_VENDOR "The Velloc developers")
set(CPACK_PACKAGE_CONTACT "${VELLOC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "records every navigation a browser is asked to make")
set(CPACK_PACKAGE_DESCRIPTION
  "Velloc launches its own browser window and writes every navigation that
browser is asked to make, for the page and for each of its frames, as a
four-line record (URL, post data, headers, target frame) at the top of a
read-only log in its own window, which stays on top of the browser's right
edge. It is meant for people who test web filters, proxies, forms and
frame-based sites.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${VELLOC_INSTALL_COMPONENT};/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME velloc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies (Qt, the C++ runtime) come from dpkg-shlibdeps; the browser is run,
# not linked, so it is named here. The alternatives are the names the program looks for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium | chromium-browser | google-chrome-stable")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum")
# xvfb-run gives the program a display of its own where there is none.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb")
find_program(VELLOC_DPKG dpkg)
if(VELLOC_DPKG)
  execute_process(COMMAND ${VELLOC_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endif()

include(CPack)
