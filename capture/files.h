// Folder and file helpers: the file every writer writes through, and the
// folder helpers of the GIF assembly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace capture {

// Where encoded bytes go. Write returns false when the bytes could not be
// stored; a writer stops at the first failure.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// A file written whole or not at all: the bytes go to a temporary file
// beside the target, renamed to the target only once complete, so no
// half-written file ever carries the target's name and an older file of
// that name stays as it was until the new one is whole. Every image file,
// frame and GIF is written through it.
class AtomicFile : public ByteSink {
 public:
  AtomicFile() = default;
  ~AtomicFile() override;  // an uncommitted temporary file is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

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

// Writes `bytes` as the whole file at `utf8Path` through an AtomicFile;
// the error is the reason alone (FailureReason), not the path.
bool WriteWholeFile(const std::string& utf8Path, const std::vector<uint8_t>& bytes,
                    std::string& error);

}  // namespace capture

// True when the UTF-8 path (wildcards * and ? allowed in its last component)
// matches at least one file or folder. False for any failure.
bool PathExists(const std::string& path);
// Empties the folder: files deleted (read-only ones too), sub-folders emptied
// and removed. The folder itself stays. Failures are skipped silently.
void DeleteFolderContents(const std::string& folder);
