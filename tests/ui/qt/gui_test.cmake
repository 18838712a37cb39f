# The desktop test: the program on the Qt backend under a virtual X display, driven with
# xdotool as a user drives it. Label "gui".
if(NOT VELLOC_BUILD_TESTS OR NOT TARGET velloc_program OR NOT TARGET velloc_test_support)
  return()
endif()
# Named velloc in a folder of its own, so that its title (the executable's name) is the
# program's.
add_executable(velloc_qt_gui_driver ${CMAKE_CURRENT_LIST_DIR}/gui/driver.cpp)
target_link_libraries(velloc_qt_gui_driver PRIVATE velloc_program velloc_ui_qt velloc_test_support velloc_res velloc_warnings)
set_target_properties(velloc_qt_gui_driver PROPERTIES OUTPUT_NAME velloc
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/gui_driver)

velloc_test(NAME ui_qt_gui_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/desktop_test.cpp
  DEPS velloc_base velloc_test_program_text LABELS gui TIMEOUT 300)
if(TARGET ui_qt_gui_tests)
  add_dependencies(ui_qt_gui_tests velloc_qt_gui_driver)
  target_compile_definitions(ui_qt_gui_tests PRIVATE
    VELLOC_GUI_DRIVER="$<TARGET_FILE:velloc_qt_gui_driver>"
    VELLOC_GUI_ARTIFACTS="${CMAKE_CURRENT_BINARY_DIR}/gui_artifacts"
    VELLOC_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/packaging/lsan.supp")
endif()
