velloc_fuzzer(NAME upload_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_fuzz.cpp DEPS velloc_iexplore_chromium)
