# Velloc for Windows' installer, made with Debian's NSIS:
#   cmake --build --preset windows --target velloc_installer   ->  build/windows/Velloc-<version>-setup.exe
find_program(VELLOC_MAKENSIS makensis DOC "NSIS, for the Windows installer")
if(NOT VELLOC_MAKENSIS)
  message(WARNING "makensis not found (Debian: nsis): no Windows installer")
  return()
endif()
set(VELLOC_INSTALLER ${PROJECT_BINARY_DIR}/Velloc-${PROJECT_VERSION}-setup.exe)
set(nsi ${PROJECT_SOURCE_DIR}/packaging/windows/velloc.nsi)
add_custom_command(OUTPUT ${VELLOC_INSTALLER}
  COMMAND ${VELLOC_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DFILE_VERSION=${VELLOC_FILE_VERSION}
          -DEXE=$<TARGET_FILE:velloc> -DREADME=${PROJECT_SOURCE_DIR}/README.md
          -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DOUTFILE=${VELLOC_INSTALLER} ${nsi}
  DEPENDS velloc ${nsi} ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Making the Windows installer ${VELLOC_INSTALLER}"
  VERBATIM)
add_custom_target(velloc_installer ALL DEPENDS ${VELLOC_INSTALLER})
