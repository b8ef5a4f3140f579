/*
 * Formats a trace line and hands it to the installed hook; with none installed it returns before
 * any formatting.
 */
#include "core/trace.h"

#include <atomic>
#include <cstdarg>
#include <string>
#include <vector>
#include <cstdio>

namespace core {
namespace {
std::atomic<TraceHook> g_hook{nullptr};
}  // namespace

void SetTraceHook(TraceHook hook) { g_hook.store(hook); }

}  // namespace core

void TraceSink(const char* fmt, ...) {
  const core::TraceHook hook = core::g_hook.load(std::memory_order_relaxed);
  if (hook == nullptr) return;  // the configured sink: lines are dropped
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // Measuring uses up a va_list, so the first pass gets a copy and the second the original.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(line.data(), line.size() + 1, fmt, args);
  va_end(args);
  hook(line.c_str());
}
