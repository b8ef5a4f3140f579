/*
 * Streams bytes into a uniquely named temporary file and moves it into place at the end. Open
 * picks the name, Write appends, and Commit renames or, after a failure, deletes. The failure flag
 * is sticky: once Fail sets it, Write refuses data and Commit cannot succeed until Open resets it.
 */
#include "capture/gif/gif_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "capture/image_io.h"

namespace capture {

GifFile::~GifFile() { Discard(); }

// A failure reported as 0 still sets the flag, so a later error cannot pass for the first cause.
void GifFile::Fail(int error) {
  if (!m_failed && m_error == 0) m_error = error;
  m_failed = true;
}

bool GifFile::Open(const std::string& targetUtf8) {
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
    std::snprintf(suffix, sizeof suffix, ".%08x%04x.part",
                  static_cast<unsigned>(ticks ^ (ticks >> 32)),
                  static_cast<unsigned>(counter.fetch_add(1) & 0xFFFF));
    std::filesystem::path temp = m_target;
    temp += suffix;
    std::error_code ec;
    // A taken name moves on to the next counter value; an error from the check itself ends Open.
    if (std::filesystem::exists(temp, ec) || ec) {
      if (ec) {
        m_error = ec.default_error_condition().value();
        return false;
      }
      continue;
    }
    errno = 0;
    m_stream.open(temp, std::ios::binary | std::ios::trunc);
    if (!m_stream.is_open()) {
      m_error = errno;
      return false;
    }
    m_temp = temp;
    m_open = true;
    return true;
  }
  return false;
}

bool GifFile::Write(const uint8_t* data, size_t size) {
  if (!m_open || m_failed) return false;
  // Stream calls need not set errno, so a stale value is cleared lest it be reported as the cause.
  errno = 0;
  m_stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!m_stream) Fail(errno);
  return !m_failed;
}

bool GifFile::Commit() {
  if (!m_open) return false;
  errno = 0;
  if (!m_failed) {
    m_stream.flush();
    if (!m_stream) Fail(errno);
  }
  // Closing may fail too, so it is checked before the rename.
  m_stream.close();
  if (m_stream.fail()) Fail(errno);
  m_open = false;
  std::error_code ec;
  if (!m_failed) {
    std::filesystem::rename(m_temp, m_target, ec);
    if (ec) Fail(ec.default_error_condition().value());
  }
  if (m_failed) {
    // Overwriting ec loses nothing, as Fail already holds the rename error.
    std::filesystem::remove(m_temp, ec);
    m_temp.clear();
    return false;
  }
  m_temp.clear();
  return true;
}

void GifFile::Retarget(const std::string& targetUtf8) { m_target = PathFromUtf8(targetUtf8); }

void GifFile::Discard() {
  if (m_open) {
    m_stream.close();
    m_open = false;
  }
  if (!m_temp.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_temp, ec);
    m_temp.clear();
  }
  m_stream.clear();
}

}  // namespace capture
