# Topmost windows on a bare X display: the Qt backend on a private Xvfb without a window
# manager, beside another X client's windows. Label "gui".
if(NOT VELLOC_BUILD_TESTS OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
velloc_test(NAME ui_qt_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11/topmost_test.cpp
  DEPS velloc_ui_qt velloc_user velloc_kernel velloc_base velloc_res PkgConfig::XCB LABELS gui)
