# The program as a process of its own, which browser_program_tests runs and ends.
if(TARGET browser_program_tests)
  add_executable(browser_program_child program_child.cpp)
  target_link_libraries(browser_program_child PRIVATE browser_program_harness velloc_program velloc_iexplore
                        velloc_ui_headless velloc_res velloc_warnings)
  add_dependencies(browser_program_tests browser_program_child)
  target_compile_definitions(browser_program_tests PRIVATE
    VELLOC_PROGRAM_CHILD="$<TARGET_FILE:browser_program_child>")
endif()

# Not a test: prints how long the program takes with the real browser.
if(TARGET browser_program_tests)
  add_executable(browser_program_timings program_timings.cpp)
  target_link_libraries(browser_program_timings PRIVATE browser_program_harness browser_program_http velloc_program
                        velloc_iexplore velloc_ui_headless velloc_res velloc_warnings)
endif()
