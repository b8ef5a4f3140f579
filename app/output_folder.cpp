/*
 * Picks the folder for captures by trying candidates in order and proving each with a real write,
 * which creates missing folders on the way.
 */
#include "app/output_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "capture/image_io.h"
#include "platform/platform.h"

namespace app {

bool MakeWritableFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path dir = capture::PathFromUtf8(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The result of creating is ignored; what counts is that a directory is there now.
  if (!fs::is_directory(dir, ec)) return false;
  // Permissions alone do not tell (read-only mounts, access lists): try it.
  static std::atomic<unsigned> serial{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps names apart when two threads read the same clock value.
  const fs::path probe =
      dir / (".lorimet-probe-" + std::to_string(stamp) + "-" + std::to_string(serial.fetch_add(1)));
  bool written = false;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    // The flush matters: put alone may just fill the buffer and hide a full disk.
    written = out.good() && out.put('\0').flush().good();
  }
  fs::remove(probe, ec);
  return written;
}

bool IsSystemProgramFolder(std::string_view folder) {
  for (std::string_view system : {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/games",
                                  "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"}) {
    // Compared exactly, so the folder must come without a trailing slash.
    if (folder == system) return true;
  }
  return false;
}

std::string ChooseOutputFolder(const std::string& exeFolder) {
  const std::string beside = exeFolder + LORIMET_SEP "img";
  // The system folder test comes first because MakeWritableFolder would already create the folder.
  if (!IsSystemProgramFolder(exeFolder) && MakeWritableFolder(beside)) return beside;
  for (const std::string& pictures : platform::Sys().PicturesFolders()) {
    const std::string ours = pictures + LORIMET_SEP "lorimet";
    if (MakeWritableFolder(ours)) return ours;
  }
  return beside;
}

}  // namespace app
