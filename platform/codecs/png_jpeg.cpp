#include "platform/platform.h"

namespace platform {

bool EncodePng(const Image&, std::vector<uint8_t>&, std::string& error) {
  error = "PNG encoder not built";
  return false;
}

bool EncodeJpeg(const Image&, std::vector<uint8_t>&, std::string& error) {
  error = "JPEG encoder not built";
  return false;
}

bool DecodePngOrJpeg(const uint8_t*, size_t, Image&, std::string& error) {
  error = "decoder not built";
  return false;
}

}  // namespace platform
