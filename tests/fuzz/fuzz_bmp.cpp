// The BMP reader on arbitrary bytes, decoding twice into one buffer as the
// GIF writer does with its frames.
#include <cstdint>
#include <string>

#include "capture/image_io.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Image image;
  std::string error;
  for (int pass = 0; pass < 2; ++pass) {
    if (capture::DecodeBmp(data, size, image, error)) fuzzcheck::CheckImage(image);
  }
  return 0;
}
