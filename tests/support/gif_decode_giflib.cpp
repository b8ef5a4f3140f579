// The independent decoder of the Linux tests: giflib.
#include <gif_lib.h>

#include <cstring>

#include "tests/support/gif_raw.h"

namespace testsupport {
namespace {

// Looks for the looping extension, which giflib stores as two neighbouring blocks: the 11-byte
// name, then the data. Data bytes 1, 5, 0 give a count of 5, low byte first after the leading id.
// Without a match the caller's value stays.
void ReadLoop(const ExtensionBlock* blocks, int count, int& loop) {
  for (int i = 0; i + 1 < count; ++i) {
    if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount == 11 &&
        std::memcmp(blocks[i].Bytes, "NETSCAPE2.0", 11) == 0 && blocks[i + 1].ByteCount >= 3) {
      loop = blocks[i + 1].Bytes[1] | (blocks[i + 1].Bytes[2] << 8);
    }
  }
}

}  // namespace

bool DecodeGifFile(const std::string& path, RawGif& out, std::string& error) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) {
    error = GifErrorString(err);
    return false;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // Read before closing, which frees the structure holding the code.
    error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &err);
    return false;
  }
  out = RawGif{};
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  ReadLoop(gif->ExtensionBlocks, gif->ExtensionBlockCount, out.loopCount);
  for (int f = 0; f < gif->ImageCount; ++f) {
    const SavedImage& img = gif->SavedImages[f];
    // giflib attaches extensions to the image that follows them, and only trailing ones to the
    // file, so both places are searched.
    ReadLoop(img.ExtensionBlocks, img.ExtensionBlockCount, out.loopCount);
    GraphicsControlBlock gcb{};
    // Preset because a frame without a graphic control block leaves the structure as it is; the
    // constant is -1, the same mark RawGifFrame uses.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, f, &gcb);
    RawGifFrame frame;
    frame.left = img.ImageDesc.Left;
    frame.top = img.ImageDesc.Top;
    frame.width = img.ImageDesc.Width;
    frame.height = img.ImageDesc.Height;
    // Copied, since giflib frees the raster on close. DGifSlurp has already put interlaced rows in
    // display order.
    frame.indices.assign(img.RasterBits,
                         img.RasterBits + static_cast<size_t>(frame.width) * frame.height);
    frame.localTable = img.ImageDesc.ColorMap != nullptr;
    const ColorMapObject* map = frame.localTable ? img.ImageDesc.ColorMap : gif->SColorMap;
    // With neither a local nor a global table the palette stays empty.
    for (int i = 0; map != nullptr && i < map->ColorCount; ++i) {
      frame.palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    }
    frame.transparent = gcb.TransparentColor;
    frame.disposal = gcb.DisposalMode;
    frame.delay = gcb.DelayTime;
    out.frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &err);
  return true;
}

}  // namespace testsupport
