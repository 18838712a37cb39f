# The template reader is built in directly: the fuzzer needs it and not the rest of the window
# system.
velloc_fuzzer(NAME dlgtemplate_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dlgtemplate_fuzz.cpp
          ${PROJECT_SOURCE_DIR}/platform/user/src/dlgtemplate.cpp
  DEPS velloc_kernel velloc_base)
if(TARGET dlgtemplate_fuzz)
  target_include_directories(dlgtemplate_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/platform/user/include)
endif()

# The seed corpus: the program's compiled resources, written out by a helper that carries
# them. Run: dlgtemplate_fuzz <work dir> ${CMAKE_CURRENT_BINARY_DIR}/dlgtemplate_corpus
if(VELLOC_FUZZ)
  add_executable(dlgtemplate_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/dlgtemplate_fuzz_seeds.cpp)
  target_link_libraries(dlgtemplate_fuzz_seeds PRIVATE velloc_res velloc_kernel velloc_base)
  set(DLGTEMPLATE_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/dlgtemplate_corpus)
  add_custom_command(OUTPUT ${DLGTEMPLATE_CORPUS}/velloc.res
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DLGTEMPLATE_CORPUS}
    COMMAND dlgtemplate_fuzz_seeds ${DLGTEMPLATE_CORPUS}
    DEPENDS dlgtemplate_fuzz_seeds
    COMMENT "Writing the dlgtemplate_fuzz seed corpus")
  add_custom_target(dlgtemplate_fuzz_corpus ALL DEPENDS ${DLGTEMPLATE_CORPUS}/velloc.res)
endif()
