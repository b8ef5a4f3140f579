#include "tests/support/gif_reader.h"

#include <gif_lib.h>

#include <cstring>

namespace testsupport {

bool ReadGif(const std::string& path, DecodedGif& out, std::string& error) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) {
    error = GifErrorString(err);
    return false;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &err);
    return false;
  }
  out = DecodedGif{};
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  for (int i = 0; i < gif->ExtensionBlockCount; ++i) {
    const ExtensionBlock& b = gif->ExtensionBlocks[i];
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
        std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && i + 1 < gif->ExtensionBlockCount) {
      const ExtensionBlock& sub = gif->ExtensionBlocks[i + 1];
      if (sub.ByteCount >= 3) out.loopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
    }
  }

  platform::Image canvas(out.width, out.height);
  for (int f = 0; f < gif->ImageCount; ++f) {
    const SavedImage& img = gif->SavedImages[f];
    // The loop extension may also be stored with the first frame.
    for (int i = 0; i + 1 < img.ExtensionBlockCount; ++i) {
      const ExtensionBlock& b = img.ExtensionBlocks[i];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && img.ExtensionBlocks[i + 1].ByteCount >= 3) {
        out.loopCount = img.ExtensionBlocks[i + 1].Bytes[1] | (img.ExtensionBlocks[i + 1].Bytes[2] << 8);
      }
    }
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, f, &gcb);
    out.delays.push_back(gcb.DelayTime);

    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
    const platform::Image before = canvas;
    const GifImageDesc& d = img.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int cx = d.Left + x, cy = d.Top + y;
        if (cx >= out.width || cy >= out.height) continue;
        const int index = img.RasterBits[y * d.Width + x];
        if (index == gcb.TransparentColor || map == nullptr || index >= map->ColorCount) continue;
        uint8_t* p = canvas.At(cx, cy);
        p[0] = map->Colors[index].Blue;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Red;
        p[3] = 0xFF;
      }
    }
    out.frames.push_back(canvas);
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = d.Top; y < d.Top + d.Height && y < out.height; ++y)
        for (int x = d.Left; x < d.Left + d.Width && x < out.width; ++x) {
          uint8_t* p = canvas.At(x, y);
          p[0] = p[1] = p[2] = 0;
          p[3] = 0;
        }
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    }
  }
  DGifCloseFile(gif, &err);
  return true;
}

}  // namespace testsupport
