// Build tool: writes the program's icon (resource 128, drawn by the
// program's own resource code) as PNG files for the desktop's icon theme.
// Usage: lorimet_icon_gen <folder> <size>...  writes <folder>/<size>.png
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/res/resources.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: lorimet_icon_gen <folder> <size>...\n", stderr);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "lorimet_icon_gen: bad size %s\n", argv[i]);
      return 2;
    }
    std::vector<uint8_t> png;
    std::string error;
    if (!platform::EncodePng(res::IconPicture(size), png, error)) {
      std::fprintf(stderr, "lorimet_icon_gen: %s\n", error.c_str());
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + argv[i] + ".png";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "lorimet_icon_gen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
