/*
 * Keeps the process-wide pointer to the installed services, and adds two helpers that work without
 * them: a processor count and a parser for the pictures entry of a user-dirs text. InstallServices
 * has to run before the first Sys call, which otherwise ends the process.
 */
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace platform {
namespace {
std::atomic<Services*> g_services{nullptr};
}  // namespace

Services& Sys() {
  Services* s = g_services.load();
  if (s == nullptr) {
    std::fputs("lorimet: no platform services installed\n", stderr);
    std::abort();
  }
  return *s;
}

// Swaps in one atomic step; the first call returns null.
Services* InstallServices(Services* services) { return g_services.exchange(services); }

unsigned UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  // If the call fails, the count below is used instead; that one may be 0 when unknown, hence the
  // floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string PicturesFolderFromUserDirs(std::string_view text, std::string_view home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  std::string found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string_view value = line.substr(kKey.size());
    // The size check rejects a lone quote, which would pass as both first and last character.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    // Accepts "$HOME" alone or followed by a slash, so "$HOMEDIR/x" is skipped.
    if (value.substr(0, 5) == "$HOME" && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      path = std::string(home) + std::string(value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      path = std::string(value);
    } else {
      continue;  // the file allows only these two forms
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The last line wins, as when the shell reads the file.
    found = path;
  }
  std::string_view h = home;
  while (h.size() > 1 && h.back() == '/') h.remove_suffix(1);
  // Compared only after the loop, so a last line of "$HOME/" overrides an earlier folder and
  // yields empty.
  return found == h ? std::string() : found;
}

}  // namespace platform
