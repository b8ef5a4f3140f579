// The PNG and JPEG decoding path on arbitrary bytes, into a reused buffer.
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Image image;
  std::string error;
  for (int pass = 0; pass < 2; ++pass) {
    if (platform::DecodePngOrJpeg(data, size, image, error)) fuzzcheck::CheckImage(image);
  }
  return 0;
}
