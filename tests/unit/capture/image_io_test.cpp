/*
 * Checks how pictures are written to and read from BMP, PNG and JPEG, both in memory and through
 * files on disk. Generated pictures with known pixels go through the encoders and back, while
 * MakeBmp and the byte tables supply files laid out in ways the encoders are not relied on to
 * produce. Bad input is mostly made by taking a good file and cutting it, overwriting bytes or
 * rewriting header fields; the tests then look at the return value, the error text and sometimes
 * the output image. Tests on the ImageFiles fixture each work in a folder of their own, which is
 * emptied before and deleted after the test. Several checks are compiled out on Windows, where
 * GDI+ does the decoding.
 */
#include "capture/image_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/pixels.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using testsupport::SamePixels;

namespace {

using platform::Image;

// A small image whose every pixel differs from its neighbours.
Image Pattern(int32_t w, int32_t h) {
  Image img(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      // The three formulas differ, so swapped channels, swapped axes or a flipped row order change
      // the result. Values wrap at 256, which is harmless here. Pixel (1, 0), for example, is 42,
      // 11, 46 in blue, green, red order.
      p[0] = static_cast<uint8_t>(x * 37 + 5);
      p[1] = static_cast<uint8_t>(y * 53 + 11);
      p[2] = static_cast<uint8_t>((x + y) * 29 + 17);
    }
  }
  return img;
}

// Low byte first, as BMP stores its numbers. The vector is not grown: both bytes must already lie
// inside it.
void PutU16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  // Four bytes, low byte first, so 78 becomes 4E 00 00 00. Negative sides are passed in cast to
  // uint32_t, which stores their two's complement: -3 becomes FD FF FF FF.
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP written field by field, independent of our encoder. Pixel (x, y),
// counted from the top, is Pattern's pixel; 32-bit files store alpha 0x80.
struct BmpLayout {
  // The tests fill this struct by position, as in {5, 3, 24, 0, 40}, so a field added or moved
  // anywhere but at the end silently changes the meaning of the cases.
  int32_t width = 3;
  int32_t height = 2;  // negative: rows stored top-down
  uint16_t bits = 24;
  // Zero means plain pixels. With 3, MakeBmp also writes the channel masks.
  uint32_t compression = 0;
  // 40 is the plain info header, 108 the V4 and 124 the V5 header. With 40 any masks follow the
  // header; the larger ones contain them.
  uint32_t headerSize = 40;
  uint32_t alphaMask = 0;  // written when the header holds one (56 and more)
};

// Builds the file in a zero-filled buffer of its final size, so header fields not set here, as
// well as the row padding, stay zero. Only whole-byte depths work, as bits / 8 is used as the
// pixel size; the tests that need 8, 16 or 1 bit patch the depth field of a finished 24-bit file
// instead.
std::vector<uint8_t> MakeBmp(const BmpLayout& s) {
  const int32_t h = s.height < 0 ? -s.height : s.height;
  const size_t bpp = s.bits / 8;
  // Rows are rounded up to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and are
  // stored in 12, 5 pixels take 15 and are stored in 16.
  const size_t rowBytes = (s.width * bpp + 3) / 4 * 4;
  const bool masksAfter = s.compression == 3 && s.headerSize == 40;
  // The 14-byte file header comes first, so pixels start at 54 for a plain header, at 66 when
  // three masks follow it, and at 122 for a V4 header, which has the masks inside.
  const size_t offset = 14 + s.headerSize + (masksAfter ? 12 : 0);
  std::vector<uint8_t> f(offset + rowBytes * h, 0);
  f[0] = 'B';
  f[1] = 'M';
  PutU32(f, 2, static_cast<uint32_t>(f.size()));
  PutU32(f, 10, static_cast<uint32_t>(offset));
  PutU32(f, 14, s.headerSize);
  PutU32(f, 18, static_cast<uint32_t>(s.width));
  PutU32(f, 22, static_cast<uint32_t>(s.height));
  PutU16(f, 26, 1);
  PutU16(f, 28, s.bits);
  PutU32(f, 30, s.compression);
  // The masks start at byte 54 in both arrangements: that is just past a 40-byte header (14 + 40),
  // and also where the larger headers keep their mask fields. One set of offsets therefore serves
  // both.
  if (s.compression == 3) {
    PutU32(f, 54, 0x00FF0000);
    PutU32(f, 58, 0x0000FF00);
    PutU32(f, 62, 0x000000FF);
    // A header needs 56 bytes to have room for this field, which ends at byte 70 (14 + 56). With a
    // 40-byte header, byte 66 is already the first pixel and must not be overwritten.
    if (s.headerSize >= 56) PutU32(f, 66, s.alphaMask);
  }
  const Image img = Pattern(s.width, h);
  for (int32_t y = 0; y < h; ++y) {
    // Bottom-up files keep the image's last row first: with 3 rows, image row 0 goes to stored row
    // 2. A negative height keeps the image's own order.
    const int32_t stored = s.height < 0 ? y : h - 1 - y;
    for (int32_t x = 0; x < s.width; ++x) {
      uint8_t* d = f.data() + offset + rowBytes * stored + bpp * x;
      d[0] = img.At(x, y)[0];
      d[1] = img.At(x, y)[1];
      d[2] = img.At(x, y)[2];
      if (bpp == 4) d[3] = 0x80;
    }
  }
  return f;
}

TEST(Bmp, EncoderWritesBottomUp24BitRowsPaddedToFourBytes) {
  const Image img = Pattern(3, 2);  // 9 bytes of pixels per row, padded to 12
  const std::vector<uint8_t> f = capture::EncodeBmp(img);
  ASSERT_EQ(f.size(), 54u + 12 * 2);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  // 54 bytes of headers and two rows of 12 make 78. The fourth size byte is left out, as it is
  // zero for a file this small.
  EXPECT_EQ(f[2] | f[3] << 8 | f[4] << 16, static_cast<int>(f.size()));
  EXPECT_EQ(f[10], 54);
  EXPECT_EQ(f[22], 2) << "positive height: bottom-up";
  EXPECT_EQ(f[28], 24);
  EXPECT_EQ(f[30], 0);
  // First stored row is the image's bottom row.
  EXPECT_EQ(f[54 + 0], img.At(0, 1)[0]);
  // The blue and red bytes of the first pixel are both checked, which pins the channel order as
  // well as the row.
  EXPECT_EQ(f[54 + 2], img.At(0, 1)[2]);
  // The second stored row starts 12 bytes on, not 9, and holds the image's top row.
  EXPECT_EQ(f[54 + 12], img.At(0, 0)[0]);
  EXPECT_EQ(f[54 + 9], 0) << "padding";

  Image back;
  std::string error;
  ASSERT_TRUE(capture::DecodeBmp(f.data(), f.size(), back, error)) << error;
  EXPECT_TRUE(SamePixels(back, img));
  EXPECT_TRUE(capture::EncodeBmp(Image()).empty());
}

TEST(Bmp, ReaderAcceptsTheUncompressedLayouts) {
  struct Case {
    const char* name;
    BmpLayout params;
    uint8_t alpha;
  };
  // The stored fourth byte is 0x80 in each 32-bit file, but it may count as alpha only where a
  // mask names it. In the other cases the reader has to return opaque pixels, which is what the
  // last column states.
  const Case cases[] = {
      {"24-bit bottom-up", {5, 3, 24, 0, 40}, 0xFF},
      {"24-bit top-down", {5, -3, 24, 0, 40}, 0xFF},
      {"32-bit plain: fourth byte is not alpha", {5, 3, 32, 0, 40}, 0xFF},
      {"32-bit masks after the header", {5, -3, 32, 3, 40}, 0xFF},
      {"32-bit V4 header with alpha mask", {5, 3, 32, 3, 108, 0xFF000000}, 0x80},
      {"32-bit V5 header without alpha mask", {5, 3, 32, 3, 124, 0}, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> f = MakeBmp(c.params);
    Image img;
    std::string error;
    ASSERT_TRUE(capture::DecodeBmp(f.data(), f.size(), img, error)) << error;
    // The same picture is expected for both row orders, since MakeBmp places the rows to match the
    // sign of the height. Only alpha differs from case to case.
    Image expected = Pattern(5, 3);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 5; ++x) expected.At(x, y)[3] = c.alpha;
    }
    EXPECT_TRUE(SamePixels(img, expected));
  }

  // A last row stored without its padding still holds every pixel.
  std::vector<uint8_t> f = MakeBmp({5, 3, 24, 0, 40});
  // A row of 5 pixels has 15 bytes and one of padding, so dropping the file's last byte loses no
  // pixel. The size field in the header still gives the old length, 102 against 101, and the
  // reader must not refuse the file for that.
  f.resize(f.size() - 1);
  Image img;
  std::string error;
  EXPECT_TRUE(capture::DecodeBmp(f.data(), f.size(), img, error)) << error;
}

TEST(Bmp, ReaderRejectsMalformedFilesWithAReason) {
  using Mutate = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* name;
    Mutate mutate;
  };
  // Each entry changes one thing in a good 78-byte file of 3 x 2 pixels, so a refusal can be
  // traced to that change. Some numbers are chosen close to the edge: cutting 4 bytes leaves 8 of
  // the last row's 9 pixel bytes, and a pixel offset of 60 leaves 18 bytes for two rows of 12.
  // INT32_MIN is there because it has no positive counterpart in 32 bits, so simply negating it
  // would overflow.
  const Case cases[] = {
      {"empty file", [](auto& f) { f.clear(); }},
      {"signature only", [](auto& f) { f.resize(2); }},
      {"file header only", [](auto& f) { f.resize(14); }},
      {"info header cut short", [](auto& f) { f.resize(30); }},
      {"not BM", [](auto& f) { f[1] = 'A'; }},
      {"header size larger than the file", [](auto& f) { PutU32(f, 14, 200); }},
      {"header size zero", [](auto& f) { PutU32(f, 14, 0); }},
      {"header size of the old core header", [](auto& f) { PutU32(f, 14, 12); }},
      {"header size huge", [](auto& f) { PutU32(f, 14, 0xFFFFFFF0u); }},
      {"8-bit palette", [](auto& f) { PutU16(f, 28, 8); }},
      {"16-bit", [](auto& f) { PutU16(f, 28, 16); }},
      {"1-bit", [](auto& f) { PutU16(f, 28, 1); }},
      {"two planes", [](auto& f) { PutU16(f, 26, 2); }},
      {"RLE8", [](auto& f) { PutU32(f, 30, 1); }},
      {"bit fields on 24-bit", [](auto& f) { PutU32(f, 30, 3); }},
      {"embedded JPEG", [](auto& f) { PutU32(f, 30, 4); }},
      {"width zero", [](auto& f) { PutU32(f, 18, 0); }},
      {"width negative", [](auto& f) { PutU32(f, 18, static_cast<uint32_t>(-3)); }},
      {"height zero", [](auto& f) { PutU32(f, 22, 0); }},
      {"height INT32_MIN", [](auto& f) { PutU32(f, 22, 0x80000000u); }},
      {"width above the side limit", [](auto& f) { PutU32(f, 18, 65536); }},
      {"top-down height above the side limit",
       [](auto& f) { PutU32(f, 22, static_cast<uint32_t>(-70000)); }},
      {"sides allowed, pixels above the limit",
       [](auto& f) {
         // The product is 400 million pixels, so this case needs a limit on the area; a check of
         // each side alone lets it pass.
         PutU32(f, 18, 20000);
         PutU32(f, 22, 20000);
       }},
      {"width far beyond the data", [](auto& f) { PutU32(f, 18, 4000); }},
      {"pixel offset past the end", [](auto& f) { PutU32(f, 10, 1000); }},
      {"pixel offset huge", [](auto& f) { PutU32(f, 10, 0xFFFFFFFFu); }},
      {"pixel offset inside the headers", [](auto& f) { PutU32(f, 10, 20); }},
      {"pixel offset leaves too few rows", [](auto& f) { PutU32(f, 10, 60); }},
      {"last row cut", [](auto& f) { f.resize(f.size() - 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = MakeBmp({3, 2, 24, 0, 40});
    c.mutate(f);
    // Exactly sized heap copy, so a read past the end is caught under ASan.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[f.size() + 1]);
    std::copy(f.begin(), f.end(), exact.get());
    Image img;
    std::string error;
    // The empty file is passed as a null pointer with size 0, so the reader must look at the size
    // before it touches the data.
    EXPECT_FALSE(capture::DecodeBmp(f.empty() ? nullptr : exact.get(), f.size(), img, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(img.IsEmpty());
  }

  struct MaskCase {
    const char* name;
    BmpLayout params;
    size_t keepBytes;  // 0: whole file
    std::function<void(std::vector<uint8_t>&)> mutate;
  };
  // These need a file with masks, which the table above does not have. Keeping 60 bytes leaves the
  // red mask whole and cuts the green one, at bytes 58 to 61, in half. The odd alpha mask names
  // the same bits as the blue mask.
  const MaskCase maskCases[] = {
      {"565-style masks", {3, 2, 32, 3, 40}, 0, [](auto& f) { PutU32(f, 54, 0xF800); }},
      {"masks cut off", {3, 2, 32, 3, 40}, 60, [](auto&) {}},
      {"odd alpha mask", {3, 2, 32, 3, 108, 0x000000FF}, 0, [](auto&) {}},
  };
  for (const MaskCase& c : maskCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = MakeBmp(c.params);
    c.mutate(f);
    // Cutting comes after the mutation, as PutU32 writes at fixed places that must still exist.
    if (c.keepBytes != 0) f.resize(c.keepBytes);
    Image img;
    std::string error;
    EXPECT_FALSE(capture::DecodeBmp(f.data(), f.size(), img, error));
    EXPECT_FALSE(error.empty());
  }
}

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name is part of the folder's, so tests of this fixture running at the same time
    // in separate processes do not delete each other's files.
    m_dir = std::filesystem::path(::testing::TempDir()) /
            (std::string("lorimet_image_io_") + info->name());
    // An earlier run that was stopped midway may have left files behind, and they could make a
    // load or an exists check succeed wrongly.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  // Takes and returns UTF-8. The result goes through u8string() and is copied byte by byte,
  // because in C++20 that is a string of char8_t; path::string() would use the system's code page
  // on Windows and could lose characters. An empty name gives the folder itself.
  std::string File(const std::string& utf8Name) const {
    const auto u8 = (m_dir / capture::PathFromUtf8(utf8Name)).u8string();
    return std::string(u8.begin(), u8.end());
  }

  std::filesystem::path m_dir;
};

// The largest difference of any single channel, alpha included; 0 means equal images. The loops
// follow the size of `a`, so `b` must be at least as large, and callers compare the sizes first.
uint8_t MaxDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(a.At(x, y)[c] - b.At(x, y)[c]));
    }
  }
  return static_cast<uint8_t>(worst);
}

// Flat blocks with a gentle gradient: what a JPEG keeps well.
Image SmoothImage(int32_t w, int32_t h) {
  Image img(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(x < w / 2 ? 200 : 40);
      // At the 64 x 48 used here, green reaches 154 and red 153. A much larger picture would pass
      // 255 and wrap, putting a hard edge into the gradient that JPEG keeps poorly. The jump in
      // blue at x = 32 falls on a border of the 8-pixel JPEG blocks for the same benefit.
      p[1] = static_cast<uint8_t>(60 + y * 2);
      p[2] = static_cast<uint8_t>(90 + x);
    }
  }
  return img;
}

TEST_F(ImageFiles, SaveAndLoadEveryFormatByContentNotByName) {
  const Image exact = Pattern(37, 21);
  Image translucent = Pattern(7, 5);
  // One pixel that is neither opaque nor fully transparent: PNG must keep its alpha, and must give
  // back its colour without any rounding.
  translucent.At(3, 2)[3] = 0x40;
  const Image smooth = SmoothImage(64, 48);
  struct Case {
    capture::ImageFormat format;
    const Image* image;
    const char* name;  // deliberately the wrong extension
    uint8_t firstByte;
    uint8_t tolerance;
  };
  // The first byte shows which format was really written, whatever the name says. The lossless
  // formats must match exactly, while JPEG may be off by up to 6 in a channel.
  const Case cases[] = {
      {capture::ImageFormat::Bmp, &exact, "a.png", 'B', 0},
      {capture::ImageFormat::Png, &exact, "b.jpg", 0x89, 0},
      {capture::ImageFormat::Png, &translucent, "c.bmp", 0x89, 0},
      {capture::ImageFormat::Jpeg, &smooth, "d.bmp", 0xFF, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(capture::SaveImage(*c.image, c.format, File(c.name), error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(capture::ReadWholeFile(File(c.name), bytes, error)) << error;
    EXPECT_EQ(bytes.at(0), c.firstByte);
    Image back;
    ASSERT_TRUE(capture::LoadImage(File(c.name), back, error)) << error;
    // The sizes are asserted, not just expected, because MaxDifference would otherwise read
    // outside the smaller image.
    ASSERT_EQ(back.width, c.image->width);
    ASSERT_EQ(back.height, c.image->height);
    EXPECT_LE(MaxDifference(back, *c.image), c.tolerance);
  }
}

TEST_F(ImageFiles, NonAsciiNamesWork) {
  const std::string name = File("截图 测试.bmp");
  std::string error;
  ASSERT_TRUE(capture::SaveImage(Pattern(2, 2), capture::ImageFormat::Bmp, name, error)) << error;
  // Looks for the file without going through PathFromUtf8. If saving and loading garbled the name
  // in the same way, the round trip alone would still succeed.
  EXPECT_TRUE(std::filesystem::exists(m_dir / std::u8string(u8"截图 测试.bmp")));
  Image back;
  EXPECT_TRUE(capture::LoadImage(name, back, error)) << error;
}

TEST_F(ImageFiles, FailuresAreReportedWithAReason) {
  std::string error;
  const std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_FALSE(capture::WriteWholeFile(File("missing/x.bmp"), bytes, error));
  EXPECT_NE(error.find("文件夹不存在"), std::string::npos) << error;

  std::vector<uint8_t> read;
  // Cleared before each call whose reason is checked, so that text left by an earlier failure
  // cannot pass for a new one.
  error.clear();
  EXPECT_FALSE(capture::ReadWholeFile(File("nothing.bmp"), read, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(capture::ReadWholeFile(File(""), read, error)) << "a folder is not a file";
  EXPECT_FALSE(error.empty());

  Image img;
  ASSERT_TRUE(capture::WriteWholeFile(File("text.bmp"), {'h', 'i', '!', '\n'}, error));
  error.clear();
  EXPECT_FALSE(capture::LoadImage(File("text.bmp"), img, error));
  EXPECT_FALSE(error.empty());
  // Writing zero bytes counts as success and creates the file; it is loading it that has to fail.
  ASSERT_TRUE(capture::WriteWholeFile(File("empty.png"), {}, error));
  EXPECT_FALSE(capture::LoadImage(File("empty.png"), img, error));
  EXPECT_FALSE(capture::SaveImage(Image(), capture::ImageFormat::Png, File("e.png"), error));
  EXPECT_FALSE(capture::SaveImage(Image(), capture::ImageFormat::Bmp, File("e.bmp"), error));
}

#ifndef _WIN32
TEST_F(ImageFiles, WriteToAReadOnlyFolderFails) {
  // The permission bits do not hold root back, so the save would succeed and the test would fail
  // for no fault of the code.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  std::filesystem::create_directories(m_dir / "ro");
  // Execute permission stays on, so that the folder can still be entered and only the creation of
  // a file in it is refused.
  std::filesystem::permissions(
      m_dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::string error;
  EXPECT_FALSE(
      capture::SaveImage(Pattern(2, 2), capture::ImageFormat::Bmp, File("ro/x.bmp"), error));
  EXPECT_FALSE(error.empty());
  // Gives the rights back so that TearDown can delete the folder with whatever is in it. The
  // checks above are EXPECT and not ASSERT, so this line is reached even when they fail.
  std::filesystem::permissions(m_dir / "ro", std::filesystem::perms::owner_all);
}
#endif

// PNG files the encoder never writes: 16-bit grey, and a palette with
// transparency (2 x 1 each).
const uint8_t kGrey16Png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00,
    0x00, 0x81, 0xd9, 0xfc, 0x15, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x60, 0x60, 0xf8, 0xff, 0x1f, 0x00, 0x03, 0x02, 0x01, 0xff, 0xe6, 0x77,
    0x0b, 0xae, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const uint8_t kPalettePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x03, 0x00, 0x00, 0x00, 0xc3,
    0xfc, 0x8f, 0xb8, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00, 0x00,
    0x00, 0xff, 0x6c, 0xa1, 0xfd, 0x8e, 0x00, 0x00, 0x00, 0x02, 0x74, 0x52, 0x4e, 0x53, 0xff,
    0x80, 0x08, 0x0f, 0xb3, 0x6a, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c,
    0x63, 0x60, 0x60, 0x04, 0x00, 0x00, 0x04, 0x00, 0x02, 0xbf, 0x7a, 0x3f, 0x4a, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// A valid header announcing 20000 x 20000: within libpng's limits, above ours.
const uint8_t kHugePng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                            0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x4e, 0x20, 0x00, 0x00, 0x4e, 0x20,
                            0x01, 0x00, 0x00, 0x00, 0x00, 0xcb, 0x0b, 0x7b, 0x94, 0x00, 0x00, 0x00,
                            0x19, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0xed, 0xc1, 0x01, 0x0d, 0x00,
                            0x00, 0x00, 0xc2, 0xa0, 0xf7, 0x4f, 0x6d, 0x0e, 0x37, 0xa0, 0x00, 0x00,
                            0xb8, 0x33, 0x09, 0xc5, 0x00, 0x01, 0x2b, 0x70, 0xcc, 0x8f, 0x00, 0x00,
                            0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(Codecs, PngOfEveryColourTypeDecodesToBgra) {
  Image img;
  std::string error;
  ASSERT_TRUE(platform::DecodePngOrJpeg(kGrey16Png, sizeof kGrey16Png, img, error)) << error;
  ASSERT_EQ(img.width, 2);
  ASSERT_EQ(img.height, 1);
  EXPECT_EQ(img.At(0, 0)[0], 0);
  EXPECT_EQ(img.At(0, 0)[2], 0);
  EXPECT_EQ(img.At(1, 0)[1], 255);
  EXPECT_EQ(img.At(1, 0)[3], 255);

  ASSERT_TRUE(platform::DecodePngOrJpeg(kPalettePng, sizeof kPalettePng, img, error)) << error;
  ASSERT_EQ(img.width, 2);
  EXPECT_EQ(img.At(0, 0)[0], 0);  // opaque red
  EXPECT_EQ(img.At(0, 0)[2], 255);
  EXPECT_EQ(img.At(0, 0)[3], 255);
  EXPECT_EQ(img.At(1, 0)[3], 0x80);  // half-transparent blue
  EXPECT_GT(img.At(1, 0)[0], 200);
}

TEST(Codecs, DamagedOrOversizedInputIsAnErrorNotACrash) {
  Image img;
  std::string error;
  EXPECT_FALSE(platform::DecodePngOrJpeg(kHugePng, sizeof kHugePng, img, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;

  std::vector<uint8_t> png, jpeg;
  ASSERT_TRUE(platform::EncodePng(Pattern(40, 30), png, error));
  ASSERT_TRUE(platform::EncodeJpeg(Pattern(40, 30), jpeg, error));
  for (const std::vector<uint8_t>* file : {&png, &jpeg}) {
    // Cut at several points, then with bytes overwritten in the middle.
    for (size_t keep : {size_t{2}, size_t{3}, size_t{10}, size_t{40}, file->size() / 2}) {
      // The cut points must not exceed the file's size, which holds for both encodings of this
      // picture. Two and three bytes end inside or just after a format's opening bytes, where a
      // check of the signature could read too far.
      std::vector<uint8_t> cut(file->begin(), file->begin() + keep);
      Image out;
      error.clear();
      EXPECT_FALSE(platform::DecodePngOrJpeg(cut.data(), cut.size(), out, error))
          << (file == &png ? "PNG" : "JPEG") << " cut at " << keep;
      EXPECT_FALSE(error.empty());
    }
    // Seven or so stretches are spread over the file. In the PNG the first one, bytes 20 to 27,
    // hits the height, bit depth and colour type in the header. The step must not become 0, which
    // would make the loop endless; a file of at least 7 bytes ensures that.
    for (size_t at = 20; at < file->size(); at += file->size() / 7) {
      std::vector<uint8_t> broken = *file;
      for (size_t i = at; i < std::min(at + 8, broken.size()); ++i) broken[i] ^= 0x5A;
      Image out;
      // The result is ignored on purpose: a changed byte may still leave a file that decodes. What
      // matters is that the call returns without a crash or a sanitizer report.
      platform::DecodePngOrJpeg(broken.data(), broken.size(), out, error);
    }
  }
  EXPECT_FALSE(platform::DecodePngOrJpeg(nullptr, 0, img, error));
}

TEST(Codecs, MissingPictureDataIsAnErrorNeverGreyPadding) {
  // Noise, so that every part of the file carries picture data.
  Image picture(64, 48);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint8_t* p = picture.At(x, y);
      p[0] = static_cast<uint8_t>(x * x * 7 + y * 13);
      p[1] = static_cast<uint8_t>(x * 31 ^ y * y * 3);
      p[2] = static_cast<uint8_t>((x + y) * (x - y) * 5);
    }
  std::vector<uint8_t> png, jpeg;
  std::string error;
  ASSERT_TRUE(platform::EncodePng(picture, png, error));
  ASSERT_TRUE(platform::EncodeJpeg(picture, jpeg, error));
  for (const auto* file : {&png, &jpeg}) {
    SCOPED_TRACE(file == &png ? "PNG" : "JPEG");
    // Cut inside the picture data, and with a stretch of it taken out of
    // the middle (the end of the file still there).
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t percent : {25, 50, 75, 95}) {
      // The end is counted from the start of the file, so 25 keeps the first quarter and 95 loses
      // only the last twentieth, a cut that is easy to overlook as most rows are present.
      damaged.emplace_back(file->begin(), file->begin() + file->size() * percent / 100);
    }
#ifndef _WIN32  // GDI+ decodes a JPEG with a gap and shows what it has
    std::vector<uint8_t> gap = *file;
    // Takes out a quarter of the file from its middle on: of 1000 bytes, those from 500 to 749.
    // The end marker survives, so finding it does not prove the picture complete.
    gap.erase(gap.begin() + gap.size() / 2, gap.begin() + gap.size() / 2 + gap.size() / 4);
    damaged.push_back(gap);
#endif
    for (size_t i = 0; i < damaged.size(); ++i) {
      Image out;
      error.clear();
      EXPECT_FALSE(platform::DecodePngOrJpeg(damaged[i].data(), damaged[i].size(), out, error))
          << "case " << i;
      EXPECT_FALSE(error.empty());
    }
  }
}

// Found by fuzzing (a time-out under the sanitizers): a JPEG header for a
// 10001 x 16393 picture without its tables took the picture's 650 MB before
// it failed. It is refused before the picture is allocated now.
const uint8_t kJpegWithoutTables[] = {
    0xff, 0xd8, 0xff, 0xe4, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x40, 0x09,
    0x27, 0x11, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0x2b, 0x17,
    0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x00, 0x0f, 0xff, 0xd9};

#ifndef _WIN32  // what GDI+ makes of it is its own affair
// Found by fuzzing: 108 bytes of arithmetic-coded JPEG "decoded" to a
// 65287 x 255 picture, made up of zeros past the end of its data.
const uint8_t kCutArithmeticJpeg[] = {
    0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x02, 0x02, 0x00, 0x03,
    0x03, 0x03, 0x02, 0x02, 0x02, 0x03, 0x03, 0x04, 0x2a, 0x00, 0x08, 0x09, 0x09, 0x0d,
    0xff, 0xff, 0xff, 0x72, 0x10, 0x77, 0x00, 0x00, 0x0a, 0x0a, 0x19, 0x08, 0x09, 0x09,
    0x0a, 0x2e, 0x0f, 0x0c, 0x0a, 0x0f, 0x0e, 0x0b, 0x09, 0x09, 0x0d, 0x11, 0x0d, 0x0e,
    0x0f, 0x10, 0x77, 0x00, 0x00, 0x00, 0x0c, 0x12, 0x12, 0xf0, 0xf1, 0x13, 0x41, 0x10,
    0x50, 0xff, 0xc9, 0x00, 0x0b, 0x08, 0x00, 0xff, 0xff, 0x07, 0x01, 0x01, 0x11, 0x00,
    0x11, 0x13, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x65, 0x4a,
    0x96, 0xac, 0x50, 0xdb, 0xff, 0xd9, 0x00, 0x00, 0x0b, 0x43};

TEST(Codecs, ACutArithmeticCodedJpegIsAnErrorNotAMadeUpPicture) {
  Image out;
  std::string error;
  EXPECT_FALSE(
      platform::DecodePngOrJpeg(kCutArithmeticJpeg, sizeof kCutArithmeticJpeg, out, error));
  EXPECT_TRUE(out.IsEmpty());
}
#endif

TEST(Codecs, AHugeJpegHeaderWithoutTablesFailsBeforeTakingMemory) {
  Image out;
  std::string error;
  EXPECT_FALSE(
      platform::DecodePngOrJpeg(kJpegWithoutTables, sizeof kJpegWithoutTables, out, error));
#ifndef _WIN32
  // The reason has to name the tables; a failure to allocate the picture would also return false,
  // but with the memory already asked for.
  EXPECT_NE(error.find("table"), std::string::npos) << error;
#endif
}

#ifndef _WIN32  // GDI+ decodes on its own
// PNG and JPEG headers count in big-endian order.
void PutBigEndian(std::vector<uint8_t>& f, size_t at, uint32_t v, int bytes) {
  // Writes the lowest `bytes` bytes of the value, highest first: 16000 is 00 00 3E 80 in four
  // bytes and 3E 80 in two.
  for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// The check sum of PNG chunks.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // One bit at a time, low bit first. Subtracting the low bit from 0 gives a mask of all ones or
    // all zeros, so the polynomial is applied only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A header may declare a picture its data could never fill; the reader
// refuses it before taking the picture's memory (a 200-byte file once made
// it allocate a gigabyte). Pictures that compress as well as a picture can
// still decode.
TEST(Codecs, PictureDataTooShortForTheDeclaredSizeIsRefusedBeforeAllocating) {
  std::string error;
  std::vector<uint8_t> png, jpeg;
  ASSERT_TRUE(platform::EncodePng(Pattern(40, 30), png, error));
  ASSERT_TRUE(platform::EncodeJpeg(Pattern(40, 30), jpeg, error));
  // 16000 x 16000 in the PNG's IHDR (its check sum put right) and the JPEG's SOF.
  std::vector<uint8_t> bigPng = png;
  // Width and height sit at 16 and 20, after the 8-byte signature and the length and type of the
  // IHDR chunk, 4 bytes each.
  PutBigEndian(bigPng, 16, 16000, 4);
  PutBigEndian(bigPng, 20, 16000, 4);
  // The sum covers the chunk's type and its 13 bytes of data, 17 bytes from offset 12, and is
  // stored right behind them at 29. It must be computed after both sides are changed; with a wrong
  // sum the file could be refused for that and never reach the check under test.
  PutBigEndian(bigPng, 29, Crc32(bigPng.data() + 12, 17), 4);
  std::vector<uint8_t> bigJpeg = jpeg;
  // Starts behind the two-byte start marker and hops from segment to segment until the baseline
  // frame header, marker 0xC0. A segment's length counts its own two bytes but not the marker's
  // two, hence the 2 added: length 16 at offset 2 leads to offset 20.
  size_t sof = 2;
  while (sof + 4 < bigJpeg.size() && bigJpeg[sof + 1] != 0xC0)
    sof += 2 + (size_t{bigJpeg[sof + 2]} << 8 | bigJpeg[sof + 3]);
  // Fails when the search ran off the end without finding the header, and ensures that the writes
  // below, up to sof + 8, stay inside the vector.
  ASSERT_LT(sof + 9, bigJpeg.size());
  // The marker, the length and one byte of sample precision come before the height at 5 and the
  // width at 7.
  PutBigEndian(bigJpeg, sof + 5, 16000, 2);
  PutBigEndian(bigJpeg, sof + 7, 16000, 2);
  for (const auto* file : {&bigPng, &bigJpeg}) {
    SCOPED_TRACE(file == &bigPng ? "PNG" : "JPEG");
    Image out;
    error.clear();
    EXPECT_FALSE(platform::DecodePngOrJpeg(file->data(), file->size(), out, error));
    EXPECT_NE(error.find("too little picture data"), std::string::npos) << error;
    // Capacity is checked instead of size, because a buffer that was allocated and then cleared
    // would have size 0 and still have taken the memory.
    EXPECT_EQ(out.pixels.capacity(), 0u);
  }

  // One colour: the data is as short as it gets for its size.
  Image flat(2400, 1800);
  for (int32_t y = 0; y < flat.height; ++y)
    for (int32_t x = 0; x < flat.width; ++x) flat.SetPixel(x, y, 0xFF336699u);
  // Both vectors still hold the small 40 x 30 files from above.
  png.clear();
  jpeg.clear();
  ASSERT_TRUE(platform::EncodePng(flat, png, error));
  ASSERT_TRUE(platform::EncodeJpeg(flat, jpeg, error));
  for (const auto* file : {&png, &jpeg}) {
    Image out;
    // The counterpart to the refusals above: 4.32 million pixels of one colour pack into very
    // little data, so a limit on the ratio of picture to data that is set too tight fails here.
    EXPECT_TRUE(platform::DecodePngOrJpeg(file->data(), file->size(), out, error)) << error;
    EXPECT_EQ(out.width, flat.width);
  }
}
#endif

}  // namespace
