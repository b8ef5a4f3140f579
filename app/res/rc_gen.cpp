// Build tool, run on the build machine: writes the Windows resources made
// from the application's own resource data (app/res): icon 128 as an .ico,
// bitmaps 147 and 148 as .bmp, and an .rc fragment with dialog 102, menu 154
// and the lines that bind those files to their ids.
// Usage: lorimet_rc_gen <output folder>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/res/resources.h"
#include "capture/image_io.h"

namespace {

void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One icon image: a BITMAPINFOHEADER of twice the height (colour plus
// mask), 32-bit BGRA rows bottom-up, then the 1-bit mask, unused with alpha.
std::vector<uint8_t> IconEntry(const platform::Image& image) {
  std::vector<uint8_t> out;
  const uint32_t maskRow = static_cast<uint32_t>((image.width + 31) / 32 * 4);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(image.width));
  Put32(out, static_cast<uint32_t>(image.height * 2));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);  // BI_RGB
  Put32(out, static_cast<uint32_t>(image.width * image.height * 4) +
                 maskRow * static_cast<uint32_t>(image.height));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int32_t y = image.height - 1; y >= 0; --y) {
    out.insert(out.end(), image.Row(y), image.Row(y) + static_cast<size_t>(image.width) * 4);
  }
  out.resize(out.size() + maskRow * static_cast<size_t>(image.height), 0);
  return out;
}

std::vector<uint8_t> IconFile(const std::vector<platform::Image>& images) {
  std::vector<std::vector<uint8_t>> entries;
  for (const platform::Image& image : images) entries.push_back(IconEntry(image));
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);  // icon
  Put16(out, static_cast<unsigned>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<uint8_t>(images[i].width >= 256 ? 0 : images[i].width));
    out.push_back(static_cast<uint8_t>(images[i].height >= 256 ? 0 : images[i].height));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, static_cast<uint32_t>(entries[i].size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(entries[i].size());
  }
  for (const auto& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

// A string literal of the resource compiler: quotes are doubled.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string Fragment() {
  std::ostringstream rc;
  rc << "// Generated from app/res by lorimet_rc_gen; do not edit.\n"
     << "#pragma code_page(65001)\n"
     << "LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED\n\n"
     << res::kIdIcon << " ICON \"icon" << res::kIdIcon << ".ico\"\n"
     << res::kIdBitmapPlain << " BITMAP \"bitmap" << res::kIdBitmapPlain << ".bmp\"\n"
     << res::kIdBitmapSelected << " BITMAP \"bitmap" << res::kIdBitmapSelected << ".bmp\"\n\n";

  const res::DialogTemplate& d = res::MainDialog();
  rc << res::kIdDialogMain << " DIALOGEX " << d.x << ", " << d.y << ", " << d.cx << ", " << d.cy
     << "\nSTYLE DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU\n"
     << "EXSTYLE WS_EX_APPWINDOW\n"
     << "CAPTION " << Quoted(d.caption) << "\nMENU " << res::kIdMenuMain << "\nFONT "
     << d.fontPoints << ", " << Quoted(d.fontFace) << ", 0, 0, 0x1\nBEGIN\n";
  for (const res::DialogControl& c : d.controls) {
    rc << "  CONTROL " << Quoted(c.text) << ", " << c.id
       << ", \"Button\", BS_OWNERDRAW | WS_TABSTOP, " << c.x << ", " << c.y << ", " << c.cx << ", "
       << c.cy << "\n";
  }
  rc << "END\n\n" << res::kIdMenuMain << " MENU\nBEGIN\n";
  for (const res::MenuPopup& popup : res::MainMenu()) {
    rc << "  POPUP " << Quoted(popup.text) << "\n  BEGIN\n";
    for (const res::MenuItem& item : popup.items) {
      rc << "    MENUITEM " << Quoted(item.text) << ", " << item.id << "\n";
    }
    rc << "  END\n";
  }
  rc << "END\n";
  return rc.str();
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  return !bytes.empty() && Write(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// This tool writes BMP only; the platform codecs are not part of it.
namespace platform {
bool EncodePng(const Image&, std::vector<uint8_t>&, std::string& error, EncoderMemory*) {
  error = "not in this tool";
  return false;
}
bool EncodeJpeg(const Image&, std::vector<uint8_t>&, std::string& error, EncoderMemory*) {
  error = "not in this tool";
  return false;
}
bool DecodePngOrJpeg(const uint8_t*, size_t, Image&, std::string& error) {
  error = "not in this tool";
  return false;
}
}  // namespace platform

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lorimet_rc_gen <output folder>\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  bool ok = Write(dir + "icon" + std::to_string(res::kIdIcon) + ".ico",
                  IconFile(res::LoadIcon(res::kIdIcon)));
  for (unsigned id : {res::kIdBitmapPlain, res::kIdBitmapSelected}) {
    ok = ok && Write(dir + "bitmap" + std::to_string(id) + ".bmp",
                     capture::EncodeBmp(res::LoadBitmap(id)));
  }
  ok = ok && Write(dir + "lorimet_generated.rc", Fragment());
  if (!ok) {
    std::fprintf(stderr, "lorimet_rc_gen: cannot write the resources to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
