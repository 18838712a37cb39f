velloc_fuzzer(NAME version_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_fuzz.cpp
  DEPS velloc_kernel velloc_base)
