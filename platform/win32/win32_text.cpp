// Text through GDI: fonts are made once per face and size and shared by
// every thread; glyphs are drawn white on black into a DIB section and the
// result is used as coverage to blend the colour into our image.
#include "platform/win32/win32_internal.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/win32/gdi_owners.h"
#include "platform/win32/utf.h"

namespace platform::win32 {
namespace {

// Enumeration callbacks (stdcall on 32-bit Windows, so no lambdas).
int CALLBACK MarkFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) {
  *reinterpret_cast<bool*>(flag) = true;
  return 0;
}

int CALLBACK TakeHorizontalFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM out) {
  if (lf->lfFaceName[0] == L'@') return 1;  // vertical-writing variant
  *reinterpret_cast<std::wstring*>(out) = lf->lfFaceName;
  return 0;
}

bool FaceInstalled(HDC dc, const std::wstring& face, BYTE charset) {
  LOGFONTW query = {};
  query.lfCharSet = charset;
  face.copy(query.lfFaceName, std::min<size_t>(face.size(), LF_FACESIZE - 1));
  bool found = false;
  EnumFontFamiliesExW(dc, &query, MarkFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// The face to ask for: the named one when installed; otherwise one that
// covers Chinese as well as Latin text, since the interface is Chinese and
// a Latin-only substitute would show empty boxes.
std::wstring ChooseFace(HDC dc, const std::wstring& wanted) {
  if (!wanted.empty() && FaceInstalled(dc, wanted, DEFAULT_CHARSET)) return wanted;
  static const wchar_t* const kKnown[] = {L"Microsoft YaHei", L"SimSun", L"WenQuanYi Micro Hei",
                                          L"Noto Sans CJK SC", L"Droid Sans Fallback"};
  for (const wchar_t* face : kKnown) {
    if (FaceInstalled(dc, face, DEFAULT_CHARSET)) return face;
  }
  // Any installed face with the simplified Chinese character set.
  LOGFONTW query = {};
  query.lfCharSet = GB2312_CHARSET;
  std::wstring any;
  EnumFontFamiliesExW(dc, &query, TakeHorizontalFace, reinterpret_cast<LPARAM>(&any), 0);
  return any.empty() ? wanted : any;
}

class FontCache {
 public:
  // The font for `font`, owned by the cache until the process ends.
  HFONT Get(const ui::Font& font) {
    std::lock_guard lock(m_mtx);
    auto key = std::make_pair(font.face, font.tenthsOfPoint);
    auto found = m_fonts.find(key);
    if (found != m_fonts.end()) return found->second.get();
    WindowDc screen(nullptr);
    // Tenths of a point at the desktop's DPI; negative asks for the
    // character height, as point sizes mean.
    const int height =
        -MulDiv(std::max(font.tenthsOfPoint, 1), GetDeviceCaps(screen.get(), LOGPIXELSY), 720);
    LOGFONTW lf = {};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    // Any character set: the mapper then picks an installed face that has
    // the script when the named one is missing.
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = ANTIALIASED_QUALITY;
    const std::wstring face = ChooseFace(screen.get(), Widen(font.face));
    face.copy(lf.lfFaceName, std::min<size_t>(face.size(), LF_FACESIZE - 1));
    GdiObject<HFONT> created(CreateFontIndirectW(&lf));
    HFONT handle = created.get();
    if (handle == nullptr) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    m_fonts.emplace(std::move(key), std::move(created));
    return handle;
  }

 private:
  std::mutex m_mtx;
  std::map<std::pair<std::string, int>, GdiObject<HFONT>> m_fonts;
};

FontCache& Fonts() {
  static FontCache* cache =
      new FontCache;  // never destroyed: worker threads may still draw at exit
  return *cache;
}

}  // namespace

ui::FontMetrics TextMetrics(const ui::Font& font) {
  MemoryDc dc(nullptr);
  Selection select(dc.get(), Fonts().Get(font));
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc.get(), &tm);
  SIZE letters = {};
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32W(dc.get(), kLetters, 52, &letters);
  return {static_cast<int>(tm.tmHeight), static_cast<int>(tm.tmAscent),
          static_cast<int>(tm.tmExternalLeading), static_cast<int>((letters.cx + 26) / 52)};
}

int TextWidth(const ui::Font& font, std::string_view utf8) {
  const std::wstring text = Widen(utf8);
  if (text.empty()) return 0;
  MemoryDc dc(nullptr);
  Selection select(dc.get(), Fonts().Get(font));
  SIZE size = {};
  GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void DrawTextLine(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                  const ui::Font& font, Argb colour) {
  const std::wstring text = Widen(utf8);
  if (text.empty() || target.IsEmpty()) return;
  MemoryDc dc(nullptr);
  Selection selectFont(dc.get(), Fonts().Get(font));
  SIZE size = {};
  GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc.get(), &tm);
  // Italic overhangs and accents may leave the advance box: draw with a margin.
  const int margin = static_cast<int>(tm.tmHeight / 4 + 1);
  Rect area{origin.x - margin, origin.y, origin.x + size.cx + margin, origin.y + tm.tmHeight};
  area.left = std::max({area.left, clip.left, 0});
  area.top = std::max({area.top, clip.top, 0});
  area.right = std::min({area.right, clip.right, target.width});
  area.bottom = std::min({area.bottom, clip.bottom, target.height});
  if (area.IsEmpty()) return;

  DibSection dib(dc.get(), area.Width(), area.Height());
  if (dib.bits() == nullptr) return;
  {
    Selection selectBitmap(dc.get(), dib.get());
    // A new DIB section is zero-filled: black, no coverage yet.
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), RGB(255, 255, 255));
    ExtTextOutW(dc.get(), origin.x - area.left, origin.y - area.top, 0, nullptr, text.c_str(),
                static_cast<UINT>(text.size()), nullptr);
    GdiFlush();
  }
  const int cb = static_cast<int>(colour & 0xFF);
  const int cg = static_cast<int>((colour >> 8) & 0xFF);
  const int cr = static_cast<int>((colour >> 16) & 0xFF);
  const size_t rowBytes = static_cast<size_t>(area.Width()) * 4;
  for (int32_t y = 0; y < area.Height(); ++y) {
    const uint8_t* mask = dib.bits() + rowBytes * static_cast<size_t>(y);
    uint8_t* dst = target.At(area.left, area.top + y);
    for (int32_t x = 0; x < area.Width(); ++x, mask += 4, dst += 4) {
      const int a = std::max({mask[0], mask[1], mask[2]});
      if (a == 0) continue;
      dst[0] = static_cast<uint8_t>(dst[0] + (cb - dst[0]) * a / 255);
      dst[1] = static_cast<uint8_t>(dst[1] + (cg - dst[1]) * a / 255);
      dst[2] = static_cast<uint8_t>(dst[2] + (cr - dst[2]) * a / 255);
    }
  }
}

}  // namespace platform::win32
