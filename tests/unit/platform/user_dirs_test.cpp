// The pictures folder read from an XDG user-dirs.dirs file.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(UserDirsTest, PicturesFolderFromTheFile) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ann/Pictures"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\n"
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\r\n",
       "/home/ann/Bilder"},
      {"XDG_PICTURES_DIR=\"/srv/photos/\"", "/srv/photos"},
      {"  XDG_PICTURES_DIR=\"$HOME/图片\"  \n", "/home/ann/图片"},
      // The last line wins, as when a shell reads the file.
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/ann/b"},
      // The home folder itself turns the folder off.
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", ""},
      // Forms the file does not allow, and other keys.
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", ""},
      {"XDG_PICTURES_DIR=\"relative/path\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", ""},
      {"#XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", ""},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::PicturesFolderFromUserDirs(c.text, "/home/ann"), c.expected) << c.text;
  }
  EXPECT_EQ(platform::PicturesFolderFromUserDirs("XDG_PICTURES_DIR=\"$HOME/P\"", ""), "")
      << "no home";
}

}  // namespace
