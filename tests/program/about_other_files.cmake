# The About box in executables whose own files are not the program's: the program's resources
# are installed at run time instead of embedded, so its dialogs exist while the version block
# the box reads is the file's own. about_noversion_tests' file carries none;
# about_version_tests' carries the version fixture whose file and product versions differ
# (added to the linked file as its ".velloc.res" section, where the version services look).
if(TARGET program_tests)
  get_property(VELLOC_RES_FILE GLOBAL PROPERTY VELLOC_RES_FILE)
  include(${PROJECT_SOURCE_DIR}/tests/kernel/version_fixtures.cmake)
  find_program(VELLOC_LLVM_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)

  foreach(name noversion version)
    set(target about_${name}_tests)
    add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/about_${name}_check.cpp)
    target_link_libraries(${target} PRIVATE velloc_program velloc_test_support velloc_ui_headless
                                            GTest::gtest GTest::gtest_main velloc_warnings)
    target_compile_definitions(${target} PRIVATE VELLOC_RES_FILE="${VELLOC_RES_FILE}")
    add_dependencies(${target} velloc_res_file)
  endforeach()

  set(fixture ${CMAKE_BINARY_DIR}/fixtures/version/version_max.res)
  add_dependencies(about_version_tests velloc_version_fixtures)
  # Before the tests are listed: the listing runs the file.
  add_custom_command(TARGET about_version_tests POST_BUILD
    COMMAND ${VELLOC_LLVM_OBJCOPY} --add-section .velloc.res=${fixture}
            --set-section-flags .velloc.res=readonly $<TARGET_FILE:about_version_tests>
    VERBATIM)
  set_property(TARGET about_version_tests APPEND PROPERTY LINK_DEPENDS ${fixture})

  foreach(name noversion version)
    gtest_discover_tests(about_${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
  endforeach()
endif()
