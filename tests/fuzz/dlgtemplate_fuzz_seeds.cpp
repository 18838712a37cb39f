// Writes the seed corpus of dlgtemplate_fuzz: the embedded .res image and each of its
// resources as a file of its own.
#include <cstdio>
#include <string>

#include "kernel/resources.h"

namespace {

bool write(const std::string& path, std::span<const BYTE> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const vl::kernel::ModuleResources& resources = vl::kernel::moduleResources();
  if (resources.entries().empty()) {
    std::fprintf(stderr, "no embedded resources\n");
    return 1;
  }
  bool ok = write(dir + "/velloc.res", resources.image());
  int n = 0;
  for (const vl::kernel::ResourceEntry& e : resources.entries()) {
    const std::string name = "resource-" + std::to_string(n++) + "-type-" +
                             (e.type.isString ? std::string("named") : std::to_string(e.type.id));
    ok = write(dir + "/" + name, e.data) && ok;
  }
  return ok ? 0 : 1;
}
