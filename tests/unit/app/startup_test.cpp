// What the program settles before its dialog: the command line, the Wayland
// notice and the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/output_folder.h"
#include "app/trovik_dlg.h"
#include "tests/unit/app/app_test_support.h"

namespace {

namespace fs = std::filesystem;
using app::CommandLine;

TEST(CommandLineTest, OptionsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    CommandLine::Action action;
    const char* starts;  // the printed text begins so
  };
  const Case cases[] = {
      {{}, CommandLine::kRun, ""},
      {{"--help"}, CommandLine::kPrintHelp, "Usage: lorimet [--help | --version]\n"},
      {{"-h"}, CommandLine::kPrintHelp, "Usage: lorimet"},
      {{"--version"}, CommandLine::kPrintVersion, "lorimet " LORIMET_TEST_VERSION "\n"},
      {{"--frobnicate"},
       CommandLine::kError,
       "lorimet: unknown option '--frobnicate'\nUsage: lorimet"},
      {{"-"}, CommandLine::kError, "lorimet: unexpected argument '-'\n"},
      {{"picture.png"}, CommandLine::kError, "lorimet: unexpected argument 'picture.png'\n"},
      // Asking for help is answered whatever else is there.
      {{"--bad", "--help"}, CommandLine::kPrintHelp, "Usage: lorimet"},
  };
  for (const Case& c : cases) {
    const CommandLine got = app::ParseCommandLine(c.args);
    // Labels a failure with the first argument only, so the last row appears as --bad.
    const std::string args = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.action, c.action) << args;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test; the rest of the text is free to change.
    EXPECT_EQ(got.text.rfind(c.starts, 0), 0u) << args << ": " << got.text;
  }
  // The help says where the files go.
  EXPECT_NE(app::ParseCommandLine({"--help"}).text.find("Pictures"), std::string::npos);
  EXPECT_EQ(app::ParseCommandLine({"--help"}).text.back(), '\n');
}

// Either argument alone is enough to report Wayland, and the first wins even when the second says
// x11. Null is accepted for both.
TEST(CommandLineTest, WaylandSession) {
  EXPECT_TRUE(app::IsWaylandSession("wayland-0", nullptr));
  EXPECT_TRUE(app::IsWaylandSession(nullptr, "wayland"));
  EXPECT_TRUE(app::IsWaylandSession("wayland-1", "x11"));
  EXPECT_FALSE(app::IsWaylandSession(nullptr, nullptr));
  EXPECT_FALSE(app::IsWaylandSession("", "x11"));
  EXPECT_FALSE(app::IsWaylandSession(nullptr, "tty"));
}

// Each test gets its own temporary folder from AppTest, so a path blocked in one test cannot
// affect another.
class OutputFolderTest : public AppTest {
 protected:
  // Makes `path` a plain file, so that no folder can be made there.
  static void Block(const fs::path& path) {
    // An output stream does not create missing folders, so the parents must exist first.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "not a folder";
  }
  // The folder that holds the program, not the path of the executable itself.
  std::string Exe() const { return m_dir.string(); }
};

TEST_F(OutputFolderTest, ImgBesideTheProgramWhenItCanBeWritten) {
  // Named but not created, so that its absence afterwards shows the fallback was left alone.
  m_services.picturesFolders = {(m_dir / "Pictures").string()};
  EXPECT_EQ(app::ChooseOutputFolder(Exe()), (m_dir / "img").string());
  EXPECT_TRUE(fs::is_directory(m_dir / "img"));
  EXPECT_FALSE(fs::exists(m_dir / "Pictures")) << "nothing made where it is not needed";
  EXPECT_TRUE(fs::is_empty(m_dir / "img")) << "the probe file is gone";
}

TEST_F(OutputFolderTest, PicturesFoldersInOrderWhenImgCannotBeMade) {
  Block(m_dir / "img");
  const fs::path first = m_dir / "xdg" / "Bilder";
  const fs::path second = m_dir / "home" / "Pictures";
  m_services.picturesFolders = {first.string(), second.string()};
  // The files go into a lorimet subfolder, not straight into the pictures folder.
  EXPECT_EQ(app::ChooseOutputFolder(Exe()), (first / "lorimet").string());
  EXPECT_TRUE(fs::is_directory(first / "lorimet")) << "made with its parents";

  // The call above created real folders here. They must go first, since a plain file cannot be put
  // where a folder stands. With Bilder a file, nothing can be made below it, and the choice moves
  // on to the second entry.
  fs::remove_all(m_dir / "xdg");
  Block(first);
  EXPECT_EQ(app::ChooseOutputFolder(Exe()), (second / "lorimet").string());

  // The img path is still blocked by a plain file, so the returned path is a last resort: callers
  // cannot take it as proof that the folder exists or can be written.
  m_services.picturesFolders.clear();
  EXPECT_EQ(app::ChooseOutputFolder(Exe()), (m_dir / "img").string())
      << "nothing usable: the usual place";
}

TEST_F(OutputFolderTest, NeverBesideAProgramInASystemFolder) {
  // The match is on the exact folder: /usr/bin counts, but neither /usr/bin/x below it nor /usr
  // above it does.
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/games"}) {
    EXPECT_TRUE(app::IsSystemProgramFolder(folder)) << folder;
  }
  for (const char* folder : {"/usr/bin/x", "/opt/lorimet", "/home/ann/lorimet", "/usr"}) {
    EXPECT_FALSE(app::IsSystemProgramFolder(folder)) << folder;
  }
}

TEST_F(OutputFolderTest, TheDialogSavesWhereTheChoiceFell) {
  // Done before the dialog is created, so that the choice already finds img unusable and takes the
  // pictures folder.
  Block(m_dir / "img");
  m_services.picturesFolders = {(m_dir / "Pictures").string()};
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  const std::string out = (m_dir / "Pictures" / "lorimet").string();
  EXPECT_EQ(g_szOutDir.str(), out);
  // The fixture places the executable directly in m_dir, so falling back for output must leave
  // this path at m_dir.
  EXPECT_EQ(now_file.str(), m_dir.string()) << "the program's folder stays what it is";
}

}  // namespace
