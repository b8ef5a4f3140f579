// The entry that takes any file and picks its reader by content.
#include <cstdint>
#include <string>

#include "capture/image_io.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Image image;
  std::string error;
  if (capture::DecodeImage(data, size, image, error)) {
    fuzzcheck::CheckImage(image);
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  return 0;
}
