velloc_fuzzer(NAME invoke_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/invoke_fuzz.cpp
  DEPS velloc_program velloc_ui_headless)
