// Threads kept for the parts of one frame's work (rows mapped to colours,
// LZW parts, a trial coding), so a frame does not pay for starting them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace capture::gif {

class PartRunner {
 public:
  PartRunner();
  ~PartRunner();
  PartRunner(const PartRunner&) = delete;
  PartRunner& operator=(const PartRunner&) = delete;

  // Calls work(part) for every part below `parts`, on up to `threads`
  // threads (this one among them; never more than the machine has), and
  // returns when all are done. What a part threw is thrown here once every
  // part has ended.
  void Run(size_t parts, size_t threads, const std::function<void(size_t part)>& work);

  // One job on a thread of its own while this thread does something else;
  // Wait returns once it is done and throws what it threw. Without a second
  // thread on the machine Start runs the job at once.
  void Start(std::function<void()> job);
  void Wait();

 private:
  class Helper;
  Helper& HelperAt(size_t i);
  std::vector<std::unique_ptr<Helper>> m_helpers;
  bool m_startedInline = false;
};

}  // namespace capture::gif
