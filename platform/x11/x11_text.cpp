// Text on X11: fontconfig finds the faces through Xft, FreeType renders the
// glyphs, and we blend them into our images in memory, so every canvas on
// every thread draws text the same way without a round trip to the server.
// The face a window asks for comes first; when the system lacks it, or a
// character is missing from it, an installed CJK face takes over, so the
// Chinese captions always render.
#include <X11/Xft/Xft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <strings.h>
#include <tuple>
#include <vector>

#include "platform/x11/x11_internal.h"

namespace platform::x11 {

namespace {

// Tried in this order after the requested face.
constexpr const char* kFallbackFaces[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                          "Noto Sans CJK", "sans-serif"};

// Decodes one UTF-8 sequence at `i`; invalid bytes become U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto c0 = static_cast<unsigned char>(s[i++]);
  if (c0 < 0x80) return c0;
  int extra = 0;
  char32_t cp = 0;
  if ((c0 >> 5) == 0x6) {
    extra = 1;
    cp = c0 & 0x1F;
  } else if ((c0 >> 4) == 0xE) {
    extra = 2;
    cp = c0 & 0x0F;
  } else if ((c0 >> 3) == 0x1E) {
    extra = 3;
    cp = c0 & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) >> 6) != 0x2) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

struct Glyph {
  int left = 0;  // from the pen position to the bitmap's first column
  int top = 0;   // from the baseline up to the bitmap's first row
  int width = 0;
  int height = 0;
  int advance = 0;                // pen movement in pixels
  std::vector<uint8_t> coverage;  // width x height, 0..255
};

// The faces of one Font, requested face first, and the glyphs drawn so far.
struct FontSet {
  std::vector<XftFont*> fonts;
  ui::FontMetrics metrics;
  std::map<std::pair<size_t, FT_UInt>, Glyph> glyphs;
};

bool FamilyMatches(XftFont* font, const std::string& face) {
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(font->pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    if (strcasecmp(reinterpret_cast<const char*>(family), face.c_str()) == 0) return true;
  }
  return false;
}

class XftTextEngine : public TextEngine {
 public:
  explicit XftTextEngine(DisplayPtr display) : m_display(std::move(display)) {
    const char* dpi = XGetDefault(m_display.get(), "Xft", "dpi");
    if (dpi != nullptr) {
      const double v = std::atof(dpi);
      if (v >= 48 && v <= 480) m_dpi = v;
    }
  }

  ~XftTextEngine() override {
    for (auto& [key, set] : m_sets) {
      for (XftFont* f : set.fonts) XftFontClose(m_display.get(), f);
    }
    m_sets.clear();
    m_display.reset();
    // fontconfig keeps its configuration for the whole process otherwise.
    FcFini();
  }

  ui::FontMetrics Metrics(const ui::Font& font) override {
    std::lock_guard lock(m_mtx);
    return Get(font).metrics;
  }

  int Width(const ui::Font& font, std::string_view utf8) override {
    std::lock_guard lock(m_mtx);
    FontSet& set = Get(font);
    int width = 0;
    for (size_t i = 0; i < utf8.size();) {
      const char32_t cp = NextCodePoint(utf8, i);
      if (cp < 0x20) continue;
      if (const Glyph* g = Find(set, cp)) width += g->advance;
    }
    return width;
  }

  void Draw(Image& target, const Rect& clipIn, Point origin, std::string_view utf8,
            const ui::Font& font, Argb colour) override {
    std::lock_guard lock(m_mtx);
    FontSet& set = Get(font);
    const Rect clip{std::max(clipIn.left, 0), std::max(clipIn.top, 0),
                    std::min(clipIn.right, target.width), std::min(clipIn.bottom, target.height)};
    if (clip.IsEmpty()) return;
    const int baseline = origin.y + set.metrics.ascent;
    const int cr = static_cast<int>((colour >> 16) & 0xFF);
    const int cg = static_cast<int>((colour >> 8) & 0xFF);
    const int cb = static_cast<int>(colour & 0xFF);
    int pen = origin.x;
    for (size_t i = 0; i < utf8.size();) {
      const char32_t cp = NextCodePoint(utf8, i);
      if (cp < 0x20) continue;
      const Glyph* g = Find(set, cp);
      if (g == nullptr) continue;
      const int x0 = pen + g->left;
      const int y0 = baseline - g->top;
      for (int gy = std::max(0, clip.top - y0); gy < g->height && y0 + gy < clip.bottom; ++gy) {
        uint8_t* row = target.Row(y0 + gy);
        for (int gx = std::max(0, clip.left - x0); gx < g->width && x0 + gx < clip.right; ++gx) {
          const int a = g->coverage[static_cast<size_t>(gy) * static_cast<size_t>(g->width) +
                                    static_cast<size_t>(gx)];
          if (a == 0) continue;
          uint8_t* p = row + static_cast<size_t>(x0 + gx) * 4;
          p[0] = static_cast<uint8_t>((cb * a + p[0] * (255 - a) + 127) / 255);
          p[1] = static_cast<uint8_t>((cg * a + p[1] * (255 - a) + 127) / 255);
          p[2] = static_cast<uint8_t>((cr * a + p[2] * (255 - a) + 127) / 255);
        }
      }
      pen += g->advance;
    }
  }

 private:
  FontSet& Get(const ui::Font& font) {
    const auto key = std::make_pair(font.face, font.tenthsOfPoint);
    auto it = m_sets.find(key);
    if (it != m_sets.end()) return it->second;
    FontSet set;
    const double pixels = std::max(1.0, font.tenthsOfPoint / 10.0 * m_dpi / 72.0);
    if (!font.face.empty()) {
      if (XftFont* f = OpenFace(font.face.c_str(), pixels)) {
        // fontconfig always answers with something; only the face itself counts here.
        if (FamilyMatches(f, font.face)) {
          set.fonts.push_back(f);
        } else {
          XftFontClose(m_display.get(), f);
        }
      }
    }
    for (const char* face : kFallbackFaces) {
      XftFont* f = OpenFace(face, pixels);
      if (f == nullptr) continue;
      if (std::string_view(face) != "sans-serif" && !FamilyMatches(f, face)) {
        XftFontClose(m_display.get(), f);
        continue;
      }
      set.fonts.push_back(f);
    }
    if (!set.fonts.empty()) {
      XftFont* primary = set.fonts.front();
      set.metrics.ascent = primary->ascent;
      set.metrics.height = primary->ascent + primary->descent;
      set.metrics.externalLeading = std::max(0, primary->height - set.metrics.height);
    }
    auto& stored = m_sets.emplace(key, std::move(set)).first->second;
    // Windows' dialog base unit rule: the average of the 52 letters, rounded.
    int letters = 0;
    for (char32_t c = 'A'; c <= 'Z'; ++c) {
      if (const Glyph* g = Find(stored, c)) letters += g->advance;
      if (const Glyph* g = Find(stored, c - 'A' + 'a')) letters += g->advance;
    }
    stored.metrics.averageCharWidth = (letters / 26 + 1) / 2;
    return stored;
  }

  XftFont* OpenFace(const char* face, double pixels) {
    return XftFontOpen(m_display.get(), DefaultScreen(m_display.get()), XFT_FAMILY, XftTypeString,
                       face, XFT_PIXEL_SIZE, XftTypeDouble, pixels, XFT_ANTIALIAS, XftTypeBool,
                       True, nullptr);
  }

  // The glyph of `cp` from the first face that has it (the first face's
  // missing-glyph box otherwise); null without any face.
  const Glyph* Find(FontSet& set, char32_t cp) {
    if (set.fonts.empty()) return nullptr;
    size_t index = 0;
    for (size_t k = 0; k < set.fonts.size(); ++k) {
      if (XftCharExists(m_display.get(), set.fonts[k], static_cast<FcChar32>(cp))) {
        index = k;
        break;
      }
    }
    XftFont* font = set.fonts[index];
    const FT_UInt glyphIndex = XftCharIndex(m_display.get(), font, static_cast<FcChar32>(cp));
    const auto key = std::make_pair(index, glyphIndex);
    auto it = set.glyphs.find(key);
    if (it != set.glyphs.end()) return &it->second;
    Glyph glyph;
    FT_Face face = XftLockFace(font);
    if (face != nullptr) {
      if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = static_cast<int>(bm.width);
        glyph.height = static_cast<int>(bm.rows);
        glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height));
        for (int y = 0; y < glyph.height; ++y) {
          const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
          for (int x = 0; x < glyph.width; ++x) {
            uint8_t v = 0;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
              v = row[x];
            } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
              v = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            }
            glyph.coverage[static_cast<size_t>(y) * static_cast<size_t>(glyph.width) +
                           static_cast<size_t>(x)] = v;
          }
        }
      }
      XftUnlockFace(font);
    }
    return &set.glyphs.emplace(key, std::move(glyph)).first->second;
  }

  std::mutex m_mtx;  // canvases on several threads share the faces
  DisplayPtr m_display;
  double m_dpi = 96.0;
  std::map<std::pair<std::string, int>, FontSet> m_sets;
};

}  // namespace

std::unique_ptr<TextEngine> TextEngine::Open(const char* displayName) {
  DisplayPtr display(XOpenDisplay(displayName));
  if (display == nullptr) return nullptr;
  return std::make_unique<XftTextEngine>(std::move(display));
}

}  // namespace platform::x11
