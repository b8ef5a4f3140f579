// PNG and JPEG through the GDI+ flat API. GDI+ is started once, on first use,
// and left running until the process ends: shutting it down from a static
// destructor could race the worker threads that still encode.
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <cstring>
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

bool HasTransparency(const Image& image) {
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x) {
      if (p[4 * x + 3] != 0xFF) return true;
    }
  }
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
      HasTransparency(image) ? PixelFormat32bppARGB : PixelFormat32bppRGB;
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

}  // namespace

bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  return Encode(image, L"image/png", nullptr, out, error);
}

bool EncodeJpeg(const Image& image, std::vector<uint8_t>& out, std::string& error) {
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
  if (data == nullptr ||
      (!StartsWith(data, size, kPng, sizeof kPng) && !StartsWith(data, size, kJpeg, sizeof kJpeg))) {
    error = "not a PNG or JPEG file";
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
  if (width == 0 || height == 0 || width > static_cast<UINT>(kMaxImageSide) ||
      height > static_cast<UINT>(kMaxImageSide) ||
      static_cast<uint64_t>(width) * height > static_cast<uint64_t>(kMaxImagePixels)) {
    error = "image too large: " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  Image image;
  try {
    image = Image(static_cast<int32_t>(width), static_cast<int32_t>(height));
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
