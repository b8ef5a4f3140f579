// PNG and JPEG through the GDI+ flat API. GDI+ is started once, on first use,
// and left running until the process ends: shutting it down from a static
// destructor could race the worker threads that still encode.
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/win32/com_ptr.h"

namespace platform {
namespace {

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

// The JPEG encoder's quality parameter (a LONG from 0 to 100).
constexpr GUID kEncoderQuality = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};

std::string StatusText(const char* what, gp::GpStatus status) {
  return std::string(what) + " failed (GDI+ status " + std::to_string(static_cast<int>(status)) +
         ")";
}

// Starts GDI+ once per process; false when it is not available.
bool StartGdiplus(std::string& error) {
  static std::once_flag once;
  static gp::GpStatus status = gp::GenericError;
  std::call_once(once, [] {
    ULONG_PTR token = 0;
    gp::GdiplusStartupInput input;
    status = gp::GdiplusStartup(&token, &input, nullptr);
  });
  if (status != gp::Ok) error = StatusText("GDI+ start-up", status);
  return status == gp::Ok;
}

// Releases a GDI+ image on every path.
struct BitmapOwner {
  gp::GpBitmap* bitmap = nullptr;
  ~BitmapOwner() {
    if (bitmap != nullptr) flat::GdipDisposeImage(bitmap);
  }
};

// Class id of the encoder for `mime` ("image/png", "image/jpeg").
bool FindEncoder(const wchar_t* mime, CLSID& clsid, std::string& error) {
  UINT count = 0;
  UINT bytes = 0;
  gp::GpStatus status = flat::GdipGetImageEncodersSize(&count, &bytes);
  if (status != gp::Ok || count == 0) {
    error = StatusText("listing the image encoders", status);
    return false;
  }
  // ImageCodecInfo records are followed by the strings they point to.
  std::vector<uint8_t> buffer(bytes);
  auto* codecs = reinterpret_cast<gp::ImageCodecInfo*>(buffer.data());
  status = flat::GdipGetImageEncoders(count, bytes, codecs);
  if (status != gp::Ok) {
    error = StatusText("listing the image encoders", status);
    return false;
  }
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].MimeType != nullptr && std::wcscmp(codecs[i].MimeType, mime) == 0) {
      clsid = codecs[i].Clsid;
      return true;
    }
  }
  error = "no encoder for the format";
  return false;
}

bool Encode(const Image& image, const wchar_t* mime, const gp::EncoderParameters* params,
            std::vector<uint8_t>& out, std::string& error) {
  if (image.IsEmpty()) {
    error = "empty image";
    return false;
  }
  if (image.stride > static_cast<size_t>(INT32_MAX) ||
      image.stride < static_cast<size_t>(image.width) * 4) {
    error = "unsupported image layout";
    return false;
  }
  if (!StartGdiplus(error)) return false;
  CLSID clsid;
  if (!FindEncoder(mime, clsid, error)) return false;

  // GDI+ reads our pixels in place: its 32-bit formats are B, G, R, A in
  // memory, rows top-down, like ours. Opaque images are written without an
  // alpha channel, as every screen capture is.
  const gp::PixelFormat format =
      image.HasTransparency() ? PixelFormat32bppARGB : PixelFormat32bppRGB;
  BitmapOwner bitmap;
  gp::GpStatus status = flat::GdipCreateBitmapFromScan0(
      image.width, image.height, static_cast<INT>(image.stride), format,
      const_cast<BYTE*>(image.pixels.data()), &bitmap.bitmap);
  if (status != gp::Ok) {
    error = StatusText("creating the bitmap", status);
    return false;
  }
  ComPtr<IStream> stream(SHCreateMemStream(nullptr, 0));
  if (!stream) {
    error = "out of memory";
    return false;
  }
  status = flat::GdipSaveImageToStream(bitmap.bitmap, stream.get(), &clsid, params);
  if (status != gp::Ok) {
    error = StatusText("encoding", status);
    return false;
  }
  STATSTG stat = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > SIZE_MAX / 2) {
    error = "cannot read the encoded stream";
    return false;
  }
  const size_t size = static_cast<size_t>(stat.cbSize.QuadPart);
  const size_t start = out.size();
  try {
    out.resize(start + size);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  LARGE_INTEGER zero = {};
  ULONG read = 0;
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Read(out.data() + start, static_cast<ULONG>(size), &read)) || read != size) {
    out.resize(start);
    error = "cannot read the encoded stream";
    return false;
  }
  return true;
}

bool StartsWith(const uint8_t* data, size_t size, const uint8_t* magic, size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// The size a PNG or JPEG file declares, read from its header before GDI+
// sees it: GDI+ would try (and fail, or spend the memory) on any size.
// False when the header cannot be found; GDI+ then reports the damage.
bool DeclaredSize(const uint8_t* data, size_t size, bool png, uint64_t& width, uint64_t& height) {
  if (png) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    width = BigEndian(data + 16, 4);
    height = BigEndian(data + 20, 4);
    return true;
  }
  // JPEG: walk the marker segments up to the first start-of-frame.
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const size_t length = BigEndian(data + at + 2, 2);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > size) return false;
      height = BigEndian(data + at + 5, 2);
      width = BigEndian(data + at + 7, 2);
      return true;
    }
    if (marker == 0xD9 || marker == 0xDA || length < 2) return false;  // end or scan first
    at += 2 + length;
  }
  return false;
}

std::string TooLarge(uint64_t width, uint64_t height) {
  return "image too large: " + std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// The system's encoders keep nothing of ours between frames.
struct EncoderMemory::Kept {};
EncoderMemory::EncoderMemory() : m_kept(std::make_unique<Kept>()) {}
EncoderMemory::~EncoderMemory() = default;
void EncoderMemory::ForgetFrames() {}

bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error,
               EncoderMemory*) {
  return Encode(image, L"image/png", nullptr, out, error);
}

bool EncodeJpeg(const Image& image, std::vector<uint8_t>& out, std::string& error,
                EncoderMemory*) {
  LONG quality = kJpegQuality;
  gp::EncoderParameters params = {};
  params.Count = 1;
  params.Parameter[0].Guid = kEncoderQuality;
  params.Parameter[0].Type = gp::EncoderParameterValueTypeLong;
  params.Parameter[0].NumberOfValues = 1;
  params.Parameter[0].Value = &quality;
  return Encode(image, L"image/jpeg", &params, out, error);
}

bool DecodePngOrJpeg(const uint8_t* data, size_t size, Image& out, std::string& error) {
  // GDI+ reads many more formats; only the two this interface promises pass.
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  const bool png = data != nullptr && StartsWith(data, size, kPng, sizeof kPng);
  if (!png && (data == nullptr || !StartsWith(data, size, kJpeg, sizeof kJpeg))) {
    error = "not a PNG or JPEG file";
    return false;
  }
  uint64_t declaredWidth = 0;
  uint64_t declaredHeight = 0;
  if (DeclaredSize(data, size, png, declaredWidth, declaredHeight) &&
      !SizeWithinLimits(declaredWidth, declaredHeight)) {
    error = TooLarge(declaredWidth, declaredHeight);
    return false;
  }
  if (size > UINT_MAX) {
    error = "file too large";
    return false;
  }
  if (!StartGdiplus(error)) return false;
  ComPtr<IStream> stream(SHCreateMemStream(data, static_cast<UINT>(size)));
  if (!stream) {
    error = "out of memory";
    return false;
  }
  BitmapOwner bitmap;
  gp::GpStatus status = flat::GdipCreateBitmapFromStream(stream.get(), &bitmap.bitmap);
  if (status != gp::Ok) {
    error = StatusText("decoding", status);
    return false;
  }
  UINT width = 0;
  UINT height = 0;
  flat::GdipGetImageWidth(bitmap.bitmap, &width);
  flat::GdipGetImageHeight(bitmap.bitmap, &height);
  if (!SizeWithinLimits(width, height)) {
    error = TooLarge(width, height);
    return false;
  }
  Image image;
  try {
    image =
        Image::Unfilled(static_cast<int32_t>(width), static_cast<int32_t>(height), std::move(out));
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  // Lock straight into our buffer: GDI+ converts to B, G, R, A as it copies.
  gp::GpRect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  gp::BitmapData locked = {};
  locked.Width = width;
  locked.Height = height;
  locked.Stride = static_cast<INT>(image.stride);
  locked.PixelFormat = PixelFormat32bppARGB;
  locked.Scan0 = image.pixels.data();
  status = flat::GdipBitmapLockBits(bitmap.bitmap, &rect,
                                    gp::ImageLockModeRead | gp::ImageLockModeUserInputBuf,
                                    PixelFormat32bppARGB, &locked);
  if (status != gp::Ok) {
    error = StatusText("reading the pixels", status);
    return false;
  }
  flat::GdipBitmapUnlockBits(bitmap.bitmap, &locked);
  out = std::move(image);
  return true;
}

}  // namespace platform
