# Topmost windows on a bare X display: the Qt backend on a private Xvfb without a window
# manager, beside another X client's windows. Label "gui".
if(NOT VELLOC_BUILD_TESTS OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(ui_qt_x11_tests ${CMAKE_CURRENT_LIST_DIR}/x11/topmost_test.cpp)
target_link_libraries(ui_qt_x11_tests PRIVATE velloc_ui_qt velloc_user velloc_kernel velloc_base velloc_res
                                              PkgConfig::XCB GTest::gtest GTest::gtest_main velloc_warnings)
# Qt on X loads the desktop's libraries into the test itself; their caches are not its leaks.
gtest_discover_tests(ui_qt_x11_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/packaging/lsan.supp")
