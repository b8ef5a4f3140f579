// One-line trace points. Every handler and worker step marks its progress
// with TRACE_LOG; the sink discards the lines, so tracing never changes
// behaviour and costs one pointer scan and one empty call.
#pragma once

#include "core/fixed_text.h"

namespace core {

// Name of a source file: what follows its last separator ('\\' or '/'), or
// the whole name when it has none.
constexpr const char* TraceFileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

// Receives every formatted trace line. Null (the default) discards them;
// tests install one to observe a trace point.
using TraceHook = void (*)(const char* line);
void SetTraceHook(TraceHook hook);

}  // namespace core

// The sink of every trace point: discards, unless a hook is installed.
void TraceSink(const char* fmt, ...) LORIMET_PRINTF(1, 2);

#define TRACE_LOG(msg, ...)                                                                  \
  TraceSink("[来自文件: (%s) ,第 (%d) 行]\t\t\t " msg "\n", ::core::TraceFileName(__FILE__), \
            __LINE__ __VA_OPT__(, ) __VA_ARGS__)
