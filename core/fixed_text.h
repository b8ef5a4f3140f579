// A 1024-byte text buffer for paths and titles. Text that does not fit is
// refused, never cut: a truncated path would name some other file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#if defined(__MINGW32__)
#define LORIMET_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define LORIMET_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

namespace core {

class FixedText {
 public:
  static constexpr size_t kCapacity = 1024;  // bytes, terminator included

  // printf-style. When the result does not fit, the buffer is left empty and
  // false is returned, so no caller can act on a cut-off path.
  bool Format(const char* fmt, ...) LORIMET_PRINTF(2, 3);
  bool FormatV(const char* fmt, va_list args);
  // Same rule for a plain copy.
  bool Assign(std::string_view text);
  void Clear() { m_data[0] = '\0'; }

  const char* c_str() const { return m_data; }
  std::string str() const { return m_data; }
  bool empty() const { return m_data[0] == '\0'; }

 private:
  char m_data[kCapacity] = {};
};

}  // namespace core
