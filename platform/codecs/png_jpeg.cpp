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

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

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

bool WriteJpeg(const Image& image, int quality, bool subsample420, JpegWriteContext& ctx) {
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
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (!subsample420) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(static_cast<int32_t>(cinfo.next_scanline)));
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
                    std::string& error) {
  if (!SizeWithinLimits(static_cast<uint64_t>(std::max(image.width, 0)),
                        static_cast<uint64_t>(std::max(image.height, 0)))) {
    error = "cannot encode a " + SizeText(image.width, image.height) + " image as JPEG";
    return false;
  }
  const size_t start = out.size();
  // The context holds a 64 KiB block; keep it off the stack of small threads.
  auto ctx = std::make_unique<JpegWriteContext>();
  ctx->sink.out = &out;
  if (!WriteJpeg(image, quality, subsample420, *ctx)) {
    out.resize(start);
    error = std::string("JPEG: ") + ctx->err.message;
    return false;
  }
  return true;
}

}  // namespace codecs

bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  return codecs::EncodePngDeflate(image, codecs::ChosenPngSettings(), out, error);
}

bool EncodeJpeg(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  // 4:4:4: halving the chroma smears coloured text and thin UI lines.
  return codecs::EncodeJpegWith(image, kJpegQuality, false, out, error);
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
