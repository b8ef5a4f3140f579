#include "capture/files.h"

#include <filesystem>
#include <system_error>

#include "capture/image_io.h"

namespace fs = std::filesystem;

namespace {

// Matches `name` against a pattern of '*' (any run) and '?' (any one character).
bool MatchesWildcard(const std::string& name, const std::string& pattern) {
  size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool PathExists(const std::string& path) {
  std::error_code ec;
  const fs::path p = capture::PathFromUtf8(path);
  const std::string last =
      p.filename().u8string().empty()
          ? std::string()
          : std::string(reinterpret_cast<const char*>(p.filename().u8string().c_str()));
  if (last.find_first_of("*?") == std::string::npos) {
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
  }
  const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const auto u8 = it->path().filename().u8string();
    if (MatchesWildcard(std::string(u8.begin(), u8.end()), last)) return true;
  }
  return false;
}

void DeleteFolderContents(const std::string& folder) {
  std::error_code ec;
  const fs::path root = capture::PathFromUtf8(folder);
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  for (const auto& entry : entries) {
    std::error_code e;
    // Judged by what the listing saw, before the attributes change; a link
    // to a folder is removed as a link, never followed.
    const bool isFolder = entry.is_directory(e) && !entry.is_symlink(e);
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add | fs::perm_options::nofollow, e);
    if (isFolder) {
      const auto u8 = entry.path().u8string();
      DeleteFolderContents(std::string(u8.begin(), u8.end()));
      fs::remove(entry.path(), e);
    } else {
      fs::remove(entry.path(), e);
    }
  }
}
