# The About box in an executable whose own file carries no version information: the program's
# resources are installed at run time instead of embedded, so the dialog exists but the file
# has no version block.
if(TARGET program_tests)
  get_property(VELLOC_RES_FILE GLOBAL PROPERTY VELLOC_RES_FILE)
  add_executable(about_noversion_tests ${CMAKE_CURRENT_LIST_DIR}/about_noversion_check.cpp)
  target_link_libraries(about_noversion_tests PRIVATE velloc_program velloc_test_support velloc_ui_headless
                                                      GTest::gtest GTest::gtest_main velloc_warnings)
  target_compile_definitions(about_noversion_tests PRIVATE VELLOC_RES_FILE="${VELLOC_RES_FILE}")
  add_dependencies(about_noversion_tests velloc_res_file)
  gtest_discover_tests(about_noversion_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
endif()
