/*
 * Finds files by wildcard, empties folder trees, and replaces a file in one step by writing a
 * temporary and renaming it. AtomicFile runs Open, then Write any number of times, then Commit;
 * Discard undoes an unfinished run and is also the first step of Open and the whole of the
 * destructor. One failed flag and the first error number carry a failure from any step to Commit,
 * which then removes the temporary instead of renaming it.
 */
#include "capture/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "capture/image_io.h"

namespace fs = std::filesystem;

namespace {

// Matches `name` against a pattern of '*' (any run) and '?' (any one character).
bool MatchesWildcard(const std::string& name, const std::string& pattern) {
  // starP and starN remember the latest star and where its run ends in the name. For "aab" against
  // "*ab", the star first takes nothing, 'b' fails against the second 'a', and the retry with a
  // run of one character matches.
  size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      // Lets the latest star swallow one more character and retries from just after it.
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
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
  }
  // A bare pattern such as "*.png" has no parent, and an empty path cannot be listed.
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
  // The listing is finished before anything is deleted, since it is unspecified whether a running
  // iterator notices removed entries.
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

namespace capture {

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Fail(int error) {
  // A first failure without a number keeps 0; later numbers would describe a consequence, not the
  // cause.
  if (!m_failed && m_error == 0) m_error = error;
  m_failed = true;
}

bool AtomicFile::Open(const std::string& targetUtf8) {
  Discard();
  m_failed = false;
  m_error = 0;
  m_target = PathFromUtf8(targetUtf8);
  if (m_target.filename().empty()) return false;
  // A name of our own beside the target: a rename within one folder stays
  // on one file system, and other writers' temporary files are not touched.
  static std::atomic<uint32_t> counter{0};
  const auto ticks =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[48];
    // With the counter at 5, "a.png" becomes "a.png.", eight hex digits of folded clock, then
    // "0005.part".
    std::snprintf(suffix, sizeof suffix, ".%08x%04x.part",
                  static_cast<unsigned>(ticks ^ (ticks >> 32)),
                  static_cast<unsigned>(counter.fetch_add(1) & 0xFFFF));
    std::filesystem::path temp = m_target;
    temp += suffix;
    std::error_code ec;
    if (std::filesystem::exists(temp, ec) || ec) {
      if (ec) {
        m_error = ec.default_error_condition().value();
        return false;
      }
      continue;
    }
    // Cleared so that an old errno is not reported as the reason for this failure.
    errno = 0;
    m_stream.open(temp, std::ios::binary | std::ios::trunc);
    if (!m_stream.is_open()) {
      m_error = errno;
      return false;
    }
    // Set only after the open succeeded, so Discard never removes a file this object did not
    // create.
    m_temp = temp;
    m_open = true;
    return true;
  }
  return false;
}

bool AtomicFile::Write(const uint8_t* data, size_t size) {
  if (!m_open || m_failed) return false;
  errno = 0;
  m_stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!m_stream) Fail(errno);
  return !m_failed;
}

bool AtomicFile::Commit() {
  if (!m_open) return false;
  errno = 0;
  if (!m_failed) {
    // Written bytes may still sit in the stream's buffer, so a full disk can first show here or in
    // the close.
    m_stream.flush();
    if (!m_stream) Fail(errno);
  }
  m_stream.close();
  if (m_stream.fail()) Fail(errno);
  m_open = false;
  std::error_code ec;
  if (!m_failed) {
    std::filesystem::rename(m_temp, m_target, ec);
    if (ec) Fail(ec.default_error_condition().value());
  }
  if (m_failed) {
    std::filesystem::remove(m_temp, ec);
    m_temp.clear();
    return false;
  }
  m_temp.clear();
  return true;
}

void AtomicFile::Retarget(const std::string& targetUtf8) { m_target = PathFromUtf8(targetUtf8); }

void AtomicFile::Discard() {
  if (m_open) {
    m_stream.close();
    m_open = false;
  }
  if (!m_temp.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_temp, ec);
    m_temp.clear();
  }
  // Clears error bits left by a failed write or close before the stream is used again.
  m_stream.clear();
}

bool WriteWholeFile(const std::string& utf8Path, const std::vector<uint8_t>& bytes,
                    std::string& error) {
  // Caught here because Open would fail with error number 0, which carries no reason.
  if (utf8Path.empty()) {
    error = "没有文件名 (no file name)";
    return false;
  }
  AtomicFile file;
  if (!file.Open(utf8Path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
    error = FailureReason(file.ErrorCode());
    return false;
  }
  return true;
}

}  // namespace capture
