#include "capture/image_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <new>
#include <system_error>


namespace capture {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;  // the classic header; V4 and V5 extend it
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes of one stored row: BMP rows are padded to a multiple of 4.
uint64_t BmpRowBytes(int64_t width, int bitsPerPixel) {
  return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31) / 32) * 4;
}

std::string PathText(const std::string& utf8Path) { return "\"" + utf8Path + "\""; }

bool StartsWith(const uint8_t* data, size_t size, std::initializer_list<uint8_t> magic) {
  if (data == nullptr || size < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), data);
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  // Through char8_t so that Windows converts from UTF-8, not from the ANSI
  // code page of the machine.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::vector<uint8_t> EncodeBmp(const platform::Image& image) {
  std::vector<uint8_t> file;
  EncodeBmp(image, file);
  return file;
}

bool EncodeBmp(const platform::Image& image, std::vector<uint8_t>& out) {
  if (image.IsEmpty()) return false;
  const uint64_t rowBytes = BmpRowBytes(image.width, 24);
  const uint64_t pixelBytes = rowBytes * static_cast<uint64_t>(image.height);
  const uint64_t fileSize = kFileHeaderSize + kInfoHeaderSize + pixelBytes;
  if (fileSize > std::numeric_limits<uint32_t>::max()) return false;

  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(fileSize));
  uint8_t* h = out.data() + start;
  std::memset(h, 0, kFileHeaderSize + kInfoHeaderSize);
  h[0] = 'B';
  h[1] = 'M';
  PutU32(h + 2, static_cast<uint32_t>(fileSize));
  PutU32(h + 10, kFileHeaderSize + kInfoHeaderSize);
  uint8_t* info = h + kFileHeaderSize;
  PutU32(info + 0, kInfoHeaderSize);
  PutU32(info + 4, static_cast<uint32_t>(image.width));
  PutU32(info + 8, static_cast<uint32_t>(image.height));  // positive: bottom-up
  PutU16(info + 12, 1);                                   // planes
  PutU16(info + 14, 24);                                  // bits per pixel
  PutU32(info + 16, kBiRgb);
  PutU32(info + 20, static_cast<uint32_t>(pixelBytes));
  PutU32(info + 24, 2835);  // 72 dpi, in pixels per metre
  PutU32(info + 28, 2835);

  uint8_t* data = h + kFileHeaderSize + kInfoHeaderSize;
  const size_t padding = static_cast<size_t>(rowBytes) - static_cast<size_t>(image.width) * 3;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.Row(image.height - 1 - y);
    uint8_t* dst = data + rowBytes * static_cast<uint64_t>(y);
    // Four bytes per pixel, the fourth overwritten by the next pixel: one
    // move instead of three. The last pixel of a row takes its three only,
    // so nothing lands past the end of the file.
    for (int32_t x = 0; x + 1 < image.width; ++x, src += 4, dst += 3) std::memcpy(dst, src, 4);
    std::memcpy(dst, src, 3);
    std::memset(dst + 3, 0, padding);
  }
  return true;
}

namespace {

// What the headers of a BMP file say about its pixels.
struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;  // positive; rows are stored bottom-up unless topDown
  bool topDown = false;
  uint16_t bits = 0;         // 24 or 32
  uint32_t compression = 0;  // kBiRgb, or kBiBitfields with 32 bits
  uint32_t headerSize = 0;   // of the info header
  size_t headersEnd = 0;     // where the headers (and any colour masks) end
  bool keepAlpha = false;    // the fourth byte is alpha, by an explicit mask
};

// Reads the file and info headers: only uncompressed 24- and 32-bit
// pictures of a size we may hold are taken.
bool ReadBmpInfoHeader(const uint8_t* data, size_t size, BmpLayout& bmp, std::string& error) {
  bmp.headerSize = ReadU32(data + kFileHeaderSize);
  // The Windows headers that carry the fields read below: the classic one,
  // the two with masks (52, 56) and V4/V5.
  const uint32_t headerSize = bmp.headerSize;
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124) {
    error = "unsupported BMP header size " + std::to_string(headerSize);
    return false;
  }
  if (size - kFileHeaderSize < headerSize) {
    error = "BMP header runs past the end of the file";
    return false;
  }
  const uint8_t* info = data + kFileHeaderSize;
  const int32_t width = ReadI32(info + 4);
  const int32_t rawHeight = ReadI32(info + 8);
  const uint16_t planes = ReadU16(info + 12);
  bmp.bits = ReadU16(info + 14);
  bmp.compression = ReadU32(info + 16);

  if (planes != 1) {
    error = "BMP with " + std::to_string(planes) + " planes";
    return false;
  }
  if (bmp.bits != 24 && bmp.bits != 32) {
    error = "unsupported BMP depth " + std::to_string(bmp.bits) + " bits";
    return false;
  }
  if (bmp.compression != kBiRgb && !(bmp.compression == kBiBitfields && bmp.bits == 32)) {
    error = "unsupported BMP compression " + std::to_string(bmp.compression);
    return false;
  }
  // INT32_MIN has no positive counterpart; it is far above the limit anyway.
  if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<int32_t>::min()) {
    error = "invalid BMP size " + std::to_string(width) + " x " + std::to_string(rawHeight);
    return false;
  }
  bmp.topDown = rawHeight < 0;
  bmp.width = width;
  bmp.height = bmp.topDown ? -rawHeight : rawHeight;
  if (width > kMaxSide || bmp.height > kMaxSide ||
      static_cast<int64_t>(width) * bmp.height > kMaxPixels) {
    error = "BMP too large: " + std::to_string(width) + " x " + std::to_string(bmp.height);
    return false;
  }
  bmp.headersEnd = kFileHeaderSize + headerSize;
  return true;
}

// With BI_BITFIELDS the masks follow the classic header, or sit inside the
// longer headers. Only the byte-aligned BGR(A) layout is taken.
bool ReadBmpColourMasks(const uint8_t* data, size_t size, BmpLayout& bmp, std::string& error) {
  if (bmp.compression != kBiBitfields) return true;
  const uint8_t* masks = data + kFileHeaderSize + kInfoHeaderSize;
  if (bmp.headerSize == kInfoHeaderSize) {
    if (size - bmp.headersEnd < 12) {
      error = "BMP colour masks run past the end of the file";
      return false;
    }
    bmp.headersEnd += 12;
  }
  const uint32_t alphaMask = bmp.headerSize >= 56 ? ReadU32(masks + 12) : 0;
  if (ReadU32(masks) != 0x00FF0000u || ReadU32(masks + 4) != 0x0000FF00u ||
      ReadU32(masks + 8) != 0x000000FFu || (alphaMask != 0 && alphaMask != 0xFF000000u)) {
    error = "unsupported BMP colour masks";
    return false;
  }
  bmp.keepAlpha = alphaMask == 0xFF000000u;
  return true;
}

// Copies the stored rows into `image` (top-down, four bytes a pixel).
void CopyBmpRows(const uint8_t* pixels, uint64_t rowBytes, const BmpLayout& bmp,
                 platform::Image& image) {
  const int step = bmp.bits / 8;
  for (int32_t y = 0; y < bmp.height; ++y) {
    const int32_t stored = bmp.topDown ? y : bmp.height - 1 - y;
    const uint8_t* src = pixels + rowBytes * static_cast<uint64_t>(stored);
    uint8_t* dst = image.Row(y);
    for (int32_t x = 0; x < bmp.width; ++x, src += step, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      // The fourth byte of a plain 32-bit BMP is unused; only an explicit
      // alpha mask makes it alpha.
      dst[3] = bmp.keepAlpha ? src[3] : 0xFF;
    }
  }
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, platform::Image& out, std::string& error) {
  if (data == nullptr || size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') {
    error = "not a BMP file";
    return false;
  }
  BmpLayout bmp;
  if (!ReadBmpInfoHeader(data, size, bmp, error) || !ReadBmpColourMasks(data, size, bmp, error)) {
    return false;
  }

  const uint32_t pixelOffset = ReadU32(data + 10);
  const uint64_t rowBytes = BmpRowBytes(bmp.width, bmp.bits);
  const uint64_t usedRowBytes = static_cast<uint64_t>(bmp.width) * (bmp.bits / 8);
  if (pixelOffset < bmp.headersEnd || pixelOffset > size) {
    error = "BMP pixel data offset " + std::to_string(pixelOffset) + " is outside the file";
    return false;
  }
  // The last row may come without its padding; every byte read must exist.
  const uint64_t needed = rowBytes * static_cast<uint64_t>(bmp.height - 1) + usedRowBytes;
  if (needed > size - pixelOffset) {
    error = "BMP pixel data is truncated";
    return false;
  }

  platform::Image image;
  try {
    image = platform::Image::Unfilled(bmp.width, bmp.height, std::move(out));
  } catch (const std::bad_alloc&) {
    error = "out of memory for a " + std::to_string(bmp.width) + " x " +
            std::to_string(bmp.height) + " BMP";
    return false;
  }
  CopyBmpRows(data + pixelOffset, rowBytes, bmp, image);
  out = std::move(image);
  return true;
}

bool EncodeImage(const platform::Image& image, ImageFormat format, std::vector<uint8_t>& out,
                 std::string& error, platform::EncoderMemory* memory) {
  switch (format) {
    case ImageFormat::Bmp:
      if (!EncodeBmp(image, out)) {
        error = "cannot encode a " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " image as BMP";
        return false;
      }
      return true;
    case ImageFormat::Png: return platform::EncodePng(image, out, error, memory);
    case ImageFormat::Jpeg: return platform::EncodeJpeg(image, out, error, memory);
  }
  return false;
}

bool SaveImage(const platform::Image& image, ImageFormat format, const std::string& utf8Path,
               std::string& error) {
  std::vector<uint8_t> bytes;
  return EncodeImage(image, format, bytes, error) && WriteWholeFile(utf8Path, bytes, error);
}

bool DecodeImage(const uint8_t* data, size_t size, platform::Image& out, std::string& error) {
  if (StartsWith(data, size, {'B', 'M'})) return DecodeBmp(data, size, out, error);
  if (StartsWith(data, size, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||
      StartsWith(data, size, {0xFF, 0xD8, 0xFF})) {
    return platform::DecodePngOrJpeg(data, size, out, error);
  }
  out = platform::Image();
  error = "not a BMP, PNG or JPEG file";
  return false;
}

bool LoadImage(const std::string& utf8Path, platform::Image& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(utf8Path, bytes, error, kMaxImageFileBytes)) {
    out = platform::Image();
    return false;
  }
  const bool ok = DecodeImage(bytes.data(), bytes.size(), out, error);
  if (!ok) error = PathText(utf8Path) + ": " + error;
  return ok;
}

bool ReadWholeFile(const std::string& utf8Path, std::vector<uint8_t>& out, std::string& error,
                   uintmax_t maxBytes) {
  const std::filesystem::path path = PathFromUtf8(utf8Path);
  std::error_code ec;
  // Only a regular file (or a link to one): a folder opens fine on Linux, a
  // device never ends.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) {
    error = FailureReason(ec.default_error_condition().value());
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = std::filesystem::is_directory(status) ? FailureReason(EISDIR)
                                                  : "不是普通文件 (not a regular file)";
    return false;
  }
  const uintmax_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) {
    error = FailureReason(ec.default_error_condition().value());
    return false;
  }
  if (fileSize > maxBytes || fileSize > out.max_size()) {
    error = "文件太大 (" + std::to_string(fileSize) + " bytes)";
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = FailureReason(errno);
    return false;
  }
  try {
    out.resize(static_cast<size_t>(fileSize));
  } catch (const std::bad_alloc&) {
    error = FailureReason(ENOMEM);
    return false;
  }
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (static_cast<uintmax_t>(in.gcount()) != fileSize) {
    out.clear();
    error = "文件读取不完整 (short read)";
    return false;
  }
  return true;
}

std::string FailureReason(int error) {
  const char* reason = "无法写入";
  switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      reason = "磁盘已满";
      break;
    case EACCES:
    case EPERM: reason = "没有权限"; break;
    case EROFS: reason = "磁盘只读"; break;
    case ENOENT: reason = "文件夹不存在"; break;
    case ENOTDIR: reason = "路径中有一项不是文件夹"; break;
    case EISDIR: reason = "同名的是一个文件夹"; break;
    case EFBIG: reason = "文件太大"; break;
    case ENOMEM: reason = "内存不足"; break;
    case EIO: reason = "读写出错"; break;
    default: break;
  }
  if (error == 0) return reason;
  return std::string(reason) + " (" + std::generic_category().message(error) + ")";
}

}  // namespace capture
