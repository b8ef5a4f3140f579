/*
 * Fills the fixed buffer by formatting or by copying; either way the new text replaces the old one
 * whole, or the buffer ends up empty.
 */
#include "core/fixed_text.h"

#include <cstdio>
#include <cstring>

namespace core {

bool FixedText::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const bool ok = FormatV(fmt, args);
  va_end(args);
  return ok;
}

bool FixedText::FormatV(const char* fmt, va_list args) {
  // Formatting into scratch first lets an argument point at this object's own text.
  char scratch[kCapacity];
  const int n = std::vsnprintf(scratch, sizeof scratch, fmt, args);
  if (n < 0 || static_cast<size_t>(n) >= kCapacity) {
    Clear();
    return false;
  }
  std::memcpy(m_data, scratch, static_cast<size_t>(n) + 1);
  return true;
}

bool FixedText::Assign(std::string_view text) {
  if (text.size() >= kCapacity || text.find('\0') != std::string_view::npos) {
    Clear();
    return false;
  }
  std::memcpy(m_data, text.data(), text.size());
  m_data[text.size()] = '\0';
  return true;
}

}  // namespace core
