velloc_fuzzer(NAME cdp_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdp_fuzz.cpp DEPS velloc_iexplore_chromium)
