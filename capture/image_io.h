// Reading and writing image files: BMP is ours, PNG and JPEG come from the
// platform's codecs. Files are chosen by content when read, never by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/types.h"

namespace capture {

enum class ImageFormat { Bmp, Png, Jpeg };

// A file-system path from UTF-8 text (wide on Windows, so any locale works).
std::filesystem::path PathFromUtf8(const std::string& utf8);

// 24-bit uncompressed bottom-up BMP of `image` (alpha dropped); empty for
// an empty image or one whose file would pass the format's 4 GiB limit.
std::vector<uint8_t> EncodeBmp(const platform::Image& image);
// The same appended to `out`; false (and `out` unchanged) where the above is empty.
bool EncodeBmp(const platform::Image& image, std::vector<uint8_t>& out);
// Accepts 24- and 32-bit uncompressed BMP (32-bit also with BI_BITFIELDS in
// the usual BGRA masks); anything else, or a size that cannot be held, is
// rejected with a reason.
bool DecodeBmp(const uint8_t* data, size_t size, platform::Image& out, std::string& error);

// Encodes in `format` and writes the whole file at `utf8Path`, overwriting it.
bool SaveImage(const platform::Image& image, ImageFormat format, const std::string& utf8Path,
               std::string& error);
// Loads a BMP, PNG or JPEG file, recognised by its first bytes. Decoders
// reuse the pixel buffer `out` has; on failure `out` is left empty.
bool LoadImage(const std::string& utf8Path, platform::Image& out, std::string& error);

// Whole-file helpers.
bool ReadWholeFile(const std::string& utf8Path, std::vector<uint8_t>& out, std::string& error);
bool WriteWholeFile(const std::string& utf8Path, const std::vector<uint8_t>& bytes,
                    std::string& error);

// Largest image the readers and the enlargement accept.
inline constexpr int64_t kMaxPixels = platform::kMaxImagePixels;
inline constexpr int32_t kMaxSide = platform::kMaxImageSide;

}  // namespace capture
