# Velloc for Windows, cross-built with Debian's 32-bit MinGW-w64 (the windows preset). Windows
# itself provides the window system, COM, the shell, most file services and the browser; the
# project builds what it lacks (the class library, CXHyperLink, CString, CFile) and the program.

include(VellocTargets)

# The SDK level the platform's code is written against (Windows 7); the program runs on later
# versions unchanged.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
# The PE file's hardening: address space randomisation, no-execute data, a strong stack guard.
add_compile_options(-fstack-protector-strong)
# GCC 12's -Wrestrict misfires on libstdc++'s own string code at -O3 for 32-bit targets (GCC bug
# 105651): the warning says nothing about our code here.
add_compile_options(-Wno-restrict)
add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)

# nlohmann's JSON is header-only: the host's copy, without the rest of the host's headers.
find_path(VELLOC_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VELLOC_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VELLOC_HOST_HEADERS})
file(CREATE_LINK ${VELLOC_NLOHMANN_DIR}/nlohmann ${VELLOC_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(velloc_nlohmann_json INTERFACE)
target_include_directories(velloc_nlohmann_json SYSTEM INTERFACE ${VELLOC_HOST_HEADERS})

if(VELLOC_BUILD_TESTS)
  enable_testing()
  # GoogleTest from the source Debian ships with libgtest-dev, built for Windows here.
  set(VELLOC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian: libgtest-dev)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELLOC_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its own build names the targets GTest::gtest, GTest::gtest_main and GTest::gmock.
  include(GoogleTest)
endif()

foreach(dir platform/base platform/com platform/kernel platform/user platform/shell platform/mfc
            platform/xhyperlink platform/iexplore res app browser about)
  add_subdirectory(${dir})
endforeach()

add_library(velloc_program STATIC)
target_link_libraries(velloc_program PUBLIC velloc_app velloc_browser velloc_about)

add_executable(velloc WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/platform/entry/winmain.cpp)
# Whole: the application object is found by its construction, not by a reference.
target_link_libraries(velloc PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,velloc_program>" velloc_res velloc_warnings)
# Shipped without the symbols and debugging notes the static runtime brings along.
target_link_options(velloc PRIVATE -s)

include(VellocWindowsPackage)
if(VELLOC_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
