# Real PE, .res and ELF files carrying version resources, built from the scripts in fixtures/
# with the machine's LLVM tools: llvm-rc (the resource compiler the program's own resources
# use), clang and lld-link for PE32/PE32+ images, ld.lld and llvm-objcopy for ELF executables
# with a ".velloc.res" section. Tests find them in VELLOC_VERSION_FIXTURES.
if(TARGET velloc_version_fixtures)
  return()
endif()

find_program(VELLOC_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(VELLOC_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(VELLOC_LLVM_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)
find_program(VELLOC_FIXTURE_CLANG NAMES clang clang-14 REQUIRED)
# The Windows-style tools read an argument beginning with "/" as an option, so a source tree
# under a directory such as /check must not reach them as a bare absolute path: llvm-rc gets its
# input after "--", lld-link its inputs relative to the output folder.

set(out ${CMAKE_BINARY_DIR}/fixtures/version)
set(src ${CMAKE_CURRENT_LIST_DIR}/fixtures)
file(MAKE_DIRECTORY ${out})
set(fixtures)

foreach(script version_full version_max version_neutral version_notrans noversion)
  add_custom_command(OUTPUT ${out}/${script}.res
    COMMAND ${VELLOC_LLVM_RC} -no-preprocess /C 65001 /FO ${out}/${script}.res -- ${src}/${script}.rc
    DEPENDS ${src}/${script}.rc
    COMMENT "llvm-rc ${script}.rc" VERBATIM)
  list(APPEND fixtures ${out}/${script}.res)
endforeach()

# <name>: one image per machine word size.
foreach(arch pe32 pe64)
  if(arch STREQUAL pe32)
    set(triple i686-pc-windows-msvc)
    set(machine x86)
  else()
    set(triple x86_64-pc-windows-msvc)
    set(machine x64)
  endif()
  add_custom_command(OUTPUT ${out}/entry_${arch}.obj
    COMMAND ${VELLOC_FIXTURE_CLANG} --target=${triple} -ffreestanding -O1 -c ${src}/entry.c
            -o ${out}/entry_${arch}.obj
    DEPENDS ${src}/entry.c VERBATIM)
  foreach(script version_full version_max version_neutral noversion)
    set(image ${out}/${arch}_${script}.exe)
    add_custom_command(OUTPUT ${image}
      COMMAND ${VELLOC_LLD_LINK} /nologo /entry:start /subsystem:console /nodefaultlib
              /machine:${machine} /out:${image} entry_${arch}.obj ${script}.res
      WORKING_DIRECTORY ${out}
      DEPENDS ${out}/entry_${arch}.obj ${out}/${script}.res VERBATIM)
    list(APPEND fixtures ${image})
  endforeach()
  set(image ${out}/${arch}_nores.exe)
  add_custom_command(OUTPUT ${image}
    COMMAND ${VELLOC_LLD_LINK} /nologo /entry:start /subsystem:console /nodefaultlib
            /machine:${machine} /out:${image} entry_${arch}.obj
    WORKING_DIRECTORY ${out}
    DEPENDS ${out}/entry_${arch}.obj VERBATIM)
  list(APPEND fixtures ${image})
endforeach()

foreach(arch elf32 elf64)
  if(arch STREQUAL elf32)
    set(triple i686-linux-gnu)
  else()
    set(triple x86_64-linux-gnu)
  endif()
  add_custom_command(OUTPUT ${out}/${arch}_bare
    COMMAND ${VELLOC_FIXTURE_CLANG} --target=${triple} -ffreestanding -nostdlib -static
            -fuse-ld=lld -Wl,-e,start ${src}/entry.c -o ${out}/${arch}_bare
    DEPENDS ${src}/entry.c VERBATIM)
  add_custom_command(OUTPUT ${out}/${arch}_version_full
    COMMAND ${VELLOC_LLVM_OBJCOPY} --add-section .velloc.res=${out}/version_full.res
            --set-section-flags .velloc.res=readonly ${out}/${arch}_bare ${out}/${arch}_version_full
    DEPENDS ${out}/${arch}_bare ${out}/version_full.res VERBATIM)
  list(APPEND fixtures ${out}/${arch}_bare ${out}/${arch}_version_full)
endforeach()

add_custom_target(velloc_version_fixtures ALL DEPENDS ${fixtures})
foreach(t kernel_tests about_tests version_fuzz)
  if(TARGET ${t})
    add_dependencies(${t} velloc_version_fixtures)
  endif()
endforeach()
if(TARGET kernel_tests)
  target_compile_definitions(kernel_tests PRIVATE VELLOC_VERSION_FIXTURES="${out}")
endif()
