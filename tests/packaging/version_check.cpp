// Prints the file and product versions that an executable's own version resource gives, read
// through the version services the About box uses: "file a.b.c.d" and "product a.b.c.d".
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/paths.h"
#include "kernel/winbase.h"
#include "kernel/winver.h"

namespace {

// Each DWORD holds two 16-bit parts, high word first: ms 0x00010002 and ls 0x0003FFFF print as
// 1.2.3.65535.
void printVersion(const char* what, DWORD ms, DWORD ls) {
  std::printf("%s %u.%u.%u.%u\n", what, unsigned{HIWORD(ms)}, unsigned{LOWORD(ms)},
              unsigned{HIWORD(ls)}, unsigned{LOWORD(ls)});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velloc_version_check FILE\n");
    // Exit status 2 means wrong usage; 1 means the file gave no usable version.
    return 2;
  }
  // The version calls take the Windows view of the path, while the messages keep the name as it
  // was typed.
  const std::string path = vl::kernel::windowsPathFromHost(argv[1]);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) {
    std::fprintf(stderr, "%s: no version resource (error %" PRIu32 ")\n", argv[1], GetLastError());
    return 1;
  }
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) {
    std::fprintf(stderr, "%s: version resource unreadable (error %" PRIu32 ")\n", argv[1],
                 GetLastError());
    return 1;
  }
  LPVOID value = nullptr;
  UINT length = 0;
  // The path "\" asks for the root block, the fixed file information. The length is checked before
  // the cast so that no field is read past the value.
  if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    std::fprintf(stderr, "%s: no fixed file information\n", argv[1]);
    return 1;
  }
  // Points into block, which therefore has to stay alive and unresized until both versions are
  // printed.
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  if (info->dwSignature != VS_FFI_SIGNATURE) {
    std::fprintf(stderr, "%s: fixed file information has a bad signature\n", argv[1]);
    return 1;
  }
  printVersion("file", info->dwFileVersionMS, info->dwFileVersionLS);
  printVersion("product", info->dwProductVersionMS, info->dwProductVersionLS);
  return 0;
}
