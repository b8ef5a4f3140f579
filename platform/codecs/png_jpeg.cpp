// PNG reading (and the yardstick writer) through libpng, JPEG through
// libjpeg-turbo; our PNG writer is in png_encode.cpp. Both libraries report
// errors by longjmp: every function below that calls setjmp keeps the
// library's state in a context owned by its caller and holds no C++ object
// with a destructor of its own, so a jump skips nothing that needed cleanup.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/codecs/band_memory.h"
#include "platform/codecs/tuning.h"
#include "platform/platform.h"

namespace platform {
namespace {

std::string SizeText(uint64_t width, uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// ---- PNG ------------------------------------------------------------------

struct PngWriteContext {
  std::vector<uint8_t>* out = nullptr;
  bool alpha = false;  // written as RGBA, else as RGB
  char message[200] = {};
};

void PngError(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngWriteContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, size_t length) {
  auto* ctx = static_cast<PngWriteContext*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    ctx->out->insert(ctx->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // Outside the catch block: the jump must not leave an exception alive.
  if (!ok) png_error(png, "out of memory");
}

void PngFlush(png_structp) {}

bool WritePng(const Image& image, int level, PngWriteContext& ctx) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning);
  if (png == nullptr) {
    std::snprintf(ctx.message, sizeof ctx.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(ctx.message, sizeof ctx.message, "out of memory");
    return false;
  }
  // `png` and `info` are not changed between here and any jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &ctx, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               ctx.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_write_info(png, info);
  // Our rows are B, G, R, A: swap to RGB and, for opaque images, drop A.
  png_set_bgr(png);
  if (!ctx.alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int32_t y = 0; y < image.height; ++y) png_write_row(png, image.Row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A deflate stream expands at most about 1032-fold: a 258-byte match coded
// in two bits. Picture data that could not fill the declared picture even at
// that rate is refused before the picture is allocated, so a small damaged
// file cannot make the reader take a gigabyte.
constexpr uint64_t kMaxDeflateGrowth = 1032;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The bytes of the picture data chunks (IDAT) that `data` holds.
uint64_t PngPictureDataBytes(const uint8_t* data, size_t size) {
  uint64_t total = 0;
  uint64_t at = 8;  // past the signature
  while (at + 8 <= size) {
    const uint64_t length = BigEndian32(data + at);
    const uint64_t held = std::min<uint64_t>(length, size - (at + 8));
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) total += held;
    at += 12 + length;  // length, type, data, check sum
  }
  return total;
}

// Whether the file's picture data could fill its declared size. Called after
// the header was read and checked: the IHDR chunk comes first and is whole.
bool PngDataCanFill(const uint8_t* data, size_t size, uint64_t width, uint64_t height) {
  const unsigned depth = data[24];
  unsigned channels = 1;  // grey, or palette indices
  switch (data[25]) {
    case 2: channels = 3; break;  // RGB
    case 4: channels = 2; break;  // grey with alpha
    case 6: channels = 4; break;  // RGBA
    default: break;
  }
  // Every pixel's bits are in the inflated data, whatever the interlacing.
  const uint64_t leastInflated = width * height * depth * channels / 8;
  return leastInflated <= PngPictureDataBytes(data, size) * kMaxDeflateGrowth + 258;
}

bool DecodePng(const uint8_t* data, size_t size, Image& out, std::string& error) {
  // The simplified reader converts every colour type, depth, palette and
  // transparency form to 8-bit BGRA and handles the library's jumps itself.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    error = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  if (!SizeWithinLimits(png.width, png.height)) {
    error = "PNG too large: " + SizeText(png.width, png.height);
    png_image_free(&png);
    return false;
  }
  if (!PngDataCanFill(data, size, png.width, png.height)) {
    error = "PNG: too little picture data for " + SizeText(png.width, png.height);
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_BGRA;
  Image image;
  try {
    image = Image::Unfilled(static_cast<int32_t>(png.width), static_cast<int32_t>(png.height),
                            std::move(out));
  } catch (const std::bad_alloc&) {
    error = "out of memory for a " + SizeText(png.width, png.height) + " PNG";
    png_image_free(&png);
    return false;
  }
  // The row stride is counted in components, four per pixel here.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(),
                             static_cast<png_int_32>(image.width) * 4, nullptr)) {
    error = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  out = std::move(image);
  return true;
}

// ---- JPEG -----------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings would go to stderr; reading refuses the ones that lose data.
void JpegSilent(j_common_ptr) {}

void InitJpegError(JpegError& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.output_message = JpegSilent;
  err.message[0] = '\0';
}

// Collects the compressed bytes in a fixed block and appends each full block
// to the output vector.
struct JpegSink {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* out;
  JOCTET block[64 * 1024];
};

bool AppendBlock(JpegSink& sink, size_t length) {
  try {
    sink.out->insert(sink.out->end(), sink.block, sink.block + length);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void SinkInit(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  sink->pub.next_output_byte = sink->block;
  sink->pub.free_in_buffer = sizeof sink->block;
}

boolean SinkEmpty(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  // The library calls this with the whole block full, whatever free_in_buffer says.
  if (!AppendBlock(*sink, sizeof sink->block)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  SinkInit(cinfo);
  return TRUE;
}

void SinkTerm(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  if (!AppendBlock(*sink, sizeof sink->block - sink->pub.free_in_buffer)) {
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  }
}

struct JpegWriteContext {
  jpeg_compress_struct cinfo;
  JpegError err;
  JpegSink sink;
};

// Rows [y0, y1) of `image` (all rows when y1 is 0) as one JPEG file, with
// a restart marker every `restartInterval` MCUs (none for 0).
bool WriteJpeg(const Image& image, int quality, bool subsample420, JpegWriteContext& ctx,
               unsigned restartInterval = 0, int32_t y0 = 0, int32_t y1 = 0) {
  const int32_t rows = (y1 == 0 ? image.height : y1) - y0;
  jpeg_compress_struct& cinfo = ctx.cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  InitJpegError(ctx.err);
  cinfo.err = &ctx.err.pub;
  if (setjmp(ctx.err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  ctx.sink.pub.init_destination = SinkInit;
  ctx.sink.pub.empty_output_buffer = SinkEmpty;
  ctx.sink.pub.term_destination = SinkTerm;
  cinfo.dest = &ctx.sink.pub;
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (!subsample420) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  cinfo.restart_interval = restartInterval;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(y0 + static_cast<int32_t>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Warnings that mean part of the picture is missing or made up: the library
// would pad the rest with grey and carry on. A picture like that is refused.
void JpegEmitOnRead(j_common_ptr cinfo, int level) {
  if (level < 0) {
    switch (cinfo->err->msg_code) {
      case JWRN_JPEG_EOF:
      case JWRN_HIT_MARKER:
      case JWRN_MUST_RESYNC:
      case JWRN_NOT_SEQUENTIAL:
      case JWRN_BOGUS_PROGRESSION:
      case JWRN_HUFF_BAD_CODE:
      case JWRN_ARITH_BAD_CODE: JpegErrorExit(cinfo);
      default: break;
    }
  }
}

struct JpegReadContext {
  jpeg_decompress_struct cinfo;
  JpegError err;
};

bool ReadJpeg(const uint8_t* data, size_t size, Image& image, JpegReadContext& ctx) {
  jpeg_decompress_struct& cinfo = ctx.cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  InitJpegError(ctx.err);
  ctx.err.pub.emit_message = JpegEmitOnRead;
  cinfo.err = &ctx.err.pub;
  if (setjmp(ctx.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK ||
      (cinfo.num_components != 1 && cinfo.num_components != 3)) {
    std::snprintf(ctx.err.message, sizeof ctx.err.message, "unsupported JPEG colour space");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!SizeWithinLimits(cinfo.image_width, cinfo.image_height)) {
    std::snprintf(ctx.err.message, sizeof ctx.err.message, "JPEG too large: %u x %u",
                  cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The arithmetic decoder reads zeros past the end of its data without a
  // word, so a cut file would come out padded (and a 100-byte one as a
  // picture of any size). Nothing we write uses it.
  if (cinfo.arith_code) {
    std::snprintf(ctx.err.message, sizeof ctx.err.message, "arithmetic-coded JPEG is not read");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Huffman coding spends at least one bit on each block of the first
  // scan (its DC code), so the data after the scan's header must hold that
  // many bits; less is a damaged or cut file, refused before the picture is
  // allocated. A first scan without DC is refused later as a bogus
  // progression.
  if (cinfo.Ss == 0) {
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.comps_in_scan; ++c) {
      const jpeg_component_info* comp = cinfo.cur_comp_info[c];
      blocks += uint64_t{comp->width_in_blocks} * comp->height_in_blocks;
    }
    if (blocks > uint64_t{cinfo.src->bytes_in_buffer} * 8) {
      std::snprintf(ctx.err.message, sizeof ctx.err.message,
                    "too little picture data for %u x %u", cinfo.image_width, cinfo.image_height);
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  cinfo.out_color_space = JCS_EXT_BGRA;  // fills alpha with 0xFF
  // Started before the picture is allocated: a header that claims a huge
  // picture but lacks its tables fails here, without taking the memory.
  jpeg_start_decompress(&cinfo);
  bool allocated = true;
  try {
    image = Image::Unfilled(static_cast<int32_t>(cinfo.image_width),
                            static_cast<int32_t>(cinfo.image_height), std::move(image));
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) {
    std::snprintf(ctx.err.message, sizeof ctx.err.message, "out of memory");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.Row(static_cast<int32_t>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

namespace codecs {

bool EncodePngZlib(const Image& image, int level, std::vector<uint8_t>& out, std::string& error) {
  if (!SizeWithinLimits(static_cast<uint64_t>(std::max(image.width, 0)),
                        static_cast<uint64_t>(std::max(image.height, 0)))) {
    error = "cannot encode a " + SizeText(image.width, image.height) + " image as PNG";
    return false;
  }
  const size_t start = out.size();
  PngWriteContext ctx;
  ctx.out = &out;
  ctx.alpha = image.HasTransparency();
  if (!WritePng(image, level, ctx)) {
    out.resize(start);
    error = std::string("PNG: ") + ctx.message;
    return false;
  }
  return true;
}

bool EncodeJpegWith(const Image& image, int quality, bool subsample420, std::vector<uint8_t>& out,
                    std::string& error, unsigned restartInterval) {
  if (!SizeWithinLimits(static_cast<uint64_t>(std::max(image.width, 0)),
                        static_cast<uint64_t>(std::max(image.height, 0)))) {
    error = "cannot encode a " + SizeText(image.width, image.height) + " image as JPEG";
    return false;
  }
  const size_t start = out.size();
  // The context holds a 64 KiB block; keep it off the stack of small threads.
  auto ctx = std::make_unique<JpegWriteContext>();
  ctx->sink.out = &out;
  if (!WriteJpeg(image, quality, subsample420, *ctx, restartInterval)) {
    out.resize(start);
    error = std::string("JPEG: ") + ctx->err.message;
    return false;
  }
  return true;
}

int32_t JpegBandRows(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return 0;
  // An MCU is 8 x 8 pixels at 4:4:4; a restart interval counts at most
  // 65535 of them.
  const int64_t mcusPerRow = (int64_t{image.width} + 7) / 8;
  const int64_t byPixels = std::max<int64_t>(kReuseBandPixels / image.width / 8, 1);
  const int64_t byInterval = 65535 / mcusPerRow;
  const int64_t rows = 8 * std::min(byPixels, byInterval);
  return rows == 0 || rows >= image.height ? 0 : static_cast<int32_t>(rows);
}

namespace {

uint16_t GetU16Be(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Where things lie in a whole JPEG file written by WriteJpeg.
struct JpegLayout {
  size_t heightAt = 0;  // the frame header's height field
  size_t sosAt = 0;     // the SOS marker
  size_t scan = 0;      // the entropy-coded data, just past the SOS segment
};

// False when the file is not laid out so.
bool FindScan(const std::vector<uint8_t>& file, JpegLayout& layout) {
  layout.heightAt = 0;
  size_t at = 2;  // past SOI
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    const size_t length = GetU16Be(&file[at + 2]);
    if (length < 2 || at + 2 + length > file.size()) return false;
    if (marker >= 0xC0 && marker <= 0xC2 && length >= 7) layout.heightAt = at + 5;
    if (marker == 0xDA) {
      layout.sosAt = at;
      layout.scan = at + 2 + length;
      return layout.heightAt != 0 && file.size() >= layout.scan + 2 &&
             file[file.size() - 2] == 0xFF && file[file.size() - 1] == 0xD9;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

// Each band is written as a JPEG file of its own; its entropy-coded data
// is what a restart interval of the whole would hold (the DC predictions
// start again at a restart, as they do in a new file). The file is the
// first band's header, its height made the whole's and a restart interval
// declared before the scan, then the bands' data with restart markers
// between them: byte for byte what one encoding with that restart interval
// would give, made on several threads, and with `reuse` only of the bands
// that changed since the last frame.
bool EncodeJpegBanded(const Image& image, int quality, std::vector<uint8_t>& out,
                      std::string& error, EncoderMemory* owner) {
  const int32_t bandRows = JpegBandRows(image);
  if (bandRows == 0) return EncodeJpegWith(image, quality, false, out, error);
  const int32_t bands = (image.height + bandRows - 1) / bandRows;
  const unsigned interval =
      static_cast<unsigned>(bandRows / 8) * static_cast<unsigned>((image.width + 7) / 8);
  auto bandStart = [&](int32_t b) { return std::min(b * bandRows, image.height); };

  const std::vector<int> key = {quality};
  BandMemory* memory = owner != nullptr ? &owner->kept().jpeg : nullptr;
  std::vector<char> reused(static_cast<size_t>(bands), 0);
  if (memory != nullptr) {
    if (memory->Fits(image, bands, key)) {
      for (int32_t b = 0; b < bands; ++b) {
        reused[static_cast<size_t>(b)] = memory->SameRows(image, bandStart(b), bandStart(b + 1));
      }
    }
  }
  std::vector<int32_t> todo;
  for (int32_t b = 0; b < bands; ++b) {
    if (!reused[static_cast<size_t>(b)]) todo.push_back(b);
  }
  // Per band written: the file, where its data starts, whether it worked.
  struct Written {
    std::vector<uint8_t> file;
    JpegLayout layout;
    bool ok = false;
    std::string error;
  };
  std::vector<Written> written(static_cast<size_t>(bands));
  RunBands(todo.size(), BandThreads(image, ChosenPngSettings().threads), [&](size_t i) {
    const int32_t b = todo[i];
    Written& w = written[static_cast<size_t>(b)];
    try {
      auto ctx = std::make_unique<JpegWriteContext>();
      ctx->sink.out = &w.file;
      w.ok = WriteJpeg(image, quality, false, *ctx, 0, bandStart(b), bandStart(b + 1));
      if (!w.ok) w.error = std::string("JPEG: ") + ctx->err.message;
      if (w.ok && !FindScan(w.file, w.layout)) {
        w.ok = false;
        w.error = "JPEG: the library wrote a file laid out unexpectedly";
      }
    } catch (const std::bad_alloc&) {
      w.ok = false;
      w.error = "out of memory for a JPEG file";
    }
  });
  for (int32_t b : todo) {
    if (!written[static_cast<size_t>(b)].ok) {
      error = written[static_cast<size_t>(b)].error;
      if (memory != nullptr) memory->kept = false;  // the next frame starts afresh
      return false;
    }
  }
  // Band 0 is kept with its header in front; `sums` holds where its data starts.
  auto data = [&](int32_t b) -> std::pair<const uint8_t*, const uint8_t*> {
    const size_t i = static_cast<size_t>(b);
    if (reused[i]) {
      const std::vector<uint8_t>& kept = memory->bytes[i];
      return {kept.data() + memory->sums[i], kept.data() + kept.size()};
    }
    const Written& w = written[i];
    return {w.file.data() + w.layout.scan, w.file.data() + w.file.size() - 2};  // without EOI
  };
  std::vector<uint8_t> header;
  try {
    if (reused[0]) {
      header.assign(memory->bytes[0].begin(),
                    memory->bytes[0].begin() + static_cast<std::ptrdiff_t>(memory->sums[0]));
    } else {
      const Written& w = written[0];
      header.assign(w.file.begin(), w.file.begin() + static_cast<std::ptrdiff_t>(w.layout.scan));
      // The whole's height, and the restart interval just before the SOS
      // segment, where a single encoding declares it.
      const size_t heightAt = w.layout.heightAt, sos = w.layout.sosAt;
      header[heightAt] = static_cast<uint8_t>(image.height >> 8);
      header[heightAt + 1] = static_cast<uint8_t>(image.height);
      const uint8_t dri[6] = {0xFF,
                              0xDD,
                              0x00,
                              0x04,
                              static_cast<uint8_t>(interval >> 8),
                              static_cast<uint8_t>(interval)};
      header.insert(header.begin() + static_cast<std::ptrdiff_t>(sos), dri, dri + 6);
    }
    const size_t start = out.size();
    size_t total = header.size() + 2;
    for (int32_t b = 0; b < bands; ++b)
      total += static_cast<size_t>(data(b).second - data(b).first) + 2;
    out.reserve(start + total);
    out.insert(out.end(), header.begin(), header.end());
    for (int32_t b = 0; b < bands; ++b) {
      if (b > 0) {
        out.push_back(0xFF);
        out.push_back(static_cast<uint8_t>(0xD0 + ((b - 1) & 7)));
      }
      out.insert(out.end(), data(b).first, data(b).second);
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
  } catch (const std::bad_alloc&) {
    error = "out of memory for a JPEG file";
    return false;
  }
  if (memory != nullptr) {
    // Kept for the next frame; when that fails the next is written whole.
    try {
      if (!memory->Fits(image, bands, key)) memory->Reset(image, bands, key);
      for (int32_t b : todo) {
        if (b == 0) {
          std::vector<uint8_t> first = header;
          const auto [from, to] = data(0);
          first.insert(first.end(), from, to);
          memory->Keep(image, 0, bandStart(0), bandStart(1), first.data(), first.size(),
                       static_cast<uint32_t>(header.size()));
        } else {
          const auto [from, to] = data(b);
          memory->Keep(image, b, bandStart(b), bandStart(b + 1), from,
                       static_cast<size_t>(to - from), 0);
        }
      }
    } catch (const std::bad_alloc&) {
      memory->kept = false;
    }
  }
  return true;
}

}  // namespace codecs

EncoderMemory::EncoderMemory() : m_kept(std::make_unique<Kept>()) {}
EncoderMemory::~EncoderMemory() = default;

void EncoderMemory::ForgetFrames() {
  m_kept->png.kept = false;
  m_kept->jpeg.kept = false;
}

bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error,
               EncoderMemory* memory) {
  return codecs::EncodePngDeflate(image, codecs::ChosenPngSettings(), out, error, memory);
}

bool EncodeJpeg(const Image& image, std::vector<uint8_t>& out, std::string& error,
                EncoderMemory* memory) {
  // 4:4:4: halving the chroma smears coloured text and thin UI lines.
  return codecs::EncodeJpegBanded(image, kJpegQuality, out, error, memory);
}

bool DecodePngOrJpeg(const uint8_t* data, size_t size, Image& out, std::string& error) {
  static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data != nullptr && size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
    return DecodePng(data, size, out, error);
  }
  if (data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    Image image = Image::Unfilled(0, 0, std::move(out));  // its buffer serves again
    JpegReadContext ctx;
    if (!ReadJpeg(data, size, image, ctx)) {
      error = std::string("JPEG: ") + ctx.err.message;
      return false;
    }
    out = std::move(image);
    return true;
  }
  error = "neither PNG nor JPEG data";
  return false;
}

}  // namespace platform
