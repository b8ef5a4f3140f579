// Reading and writing image files: BMP is ours, PNG and JPEG come from the
// platform's codecs. Files are chosen by content when read, never by name.
#pragma once

#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/files.h"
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

// Appends the whole file of `image` in `format` to `out`; with `memory`
// the PNG and JPEG writers use and keep what they kept of the last frame.
bool EncodeImage(const platform::Image& image, ImageFormat format, std::vector<uint8_t>& out,
                 std::string& error, platform::EncoderMemory* memory = nullptr);
// Encodes in `format` and writes the whole file at `utf8Path`, overwriting
// it (a run's frames go through its FrameWriter).
bool SaveImage(const platform::Image& image, ImageFormat format, const std::string& utf8Path,
               std::string& error);
// Decodes a BMP, PNG or JPEG file held in memory, recognised by its first
// bytes. Decoders reuse the pixel buffer `out` has; on failure `out` is left
// empty.
bool DecodeImage(const uint8_t* data, size_t size, platform::Image& out, std::string& error);
// Reads the file and decodes it as DecodeImage does; errors name the file.
bool LoadImage(const std::string& utf8Path, platform::Image& out, std::string& error);

// Reads a whole file, refusing one of more than `maxBytes`; the error is
// the reason alone (FailureReason), not the path. (Writing: WriteWholeFile
// in capture/files.h.)
bool ReadWholeFile(const std::string& utf8Path, std::vector<uint8_t>& out, std::string& error,
                   uintmax_t maxBytes = UINTMAX_MAX);

// The reason a file operation failed, for the user: Chinese, then the
// system's own text ("磁盘已满 (No space left on device)"). `error` is an
// errno value; 0 gives a general reason.
std::string FailureReason(int error);

// Largest image the readers and the enlargement accept.
inline constexpr int64_t kMaxPixels = platform::kMaxImagePixels;
inline constexpr int32_t kMaxSide = platform::kMaxImageSide;
// Largest image file read: a 32-bit BMP of the largest image, with room to
// spare. A bigger file (a sparse one, a device) cannot be a picture we take.
inline constexpr uintmax_t kMaxImageFileBytes = uintmax_t{kMaxPixels} * 4 + (uintmax_t{1} << 26);

}  // namespace capture
