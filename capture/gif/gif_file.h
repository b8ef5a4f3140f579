// The file a GIF (or any file we write) is streamed into: a temporary file
// beside the target, renamed to the target only once it is complete, so no
// half-written file ever carries the target's name.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "capture/gif/gif_encoder.h"

namespace capture {

class GifFile : public ByteSink {
 public:
  GifFile() = default;
  ~GifFile() override;  // an uncommitted temporary file is removed
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;

  // Creates the temporary file in the target's folder. False when it cannot.
  bool Open(const std::string& targetUtf8);
  bool Write(const uint8_t* data, size_t size) override;
  // Flushes and closes the file and renames it to the target, replacing an
  // older file of that name. False (and the temporary removed) on any failure.
  bool Commit();
  // Names another target; the temporary file stays where it is.
  void Retarget(const std::string& targetUtf8);
  // Closes and removes the temporary file.
  void Discard();

  const std::filesystem::path& TempPath() const { return m_temp; }
  // The system's error number of the first failure (errno values), 0 when
  // nothing failed or the system gave no reason.
  int ErrorCode() const { return m_error; }

 private:
  std::ofstream m_stream;
  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  bool m_open = false;
  bool m_failed = false;
  int m_error = 0;
  void Fail(int error);  // records the first failure
};

}  // namespace capture
