/*
 * Both directions call the system converter twice: without a buffer it returns the length needed,
 * then it fills a string of exactly that length.
 */
#include "platform/win32/utf.h"

#include <windows.h>

#include <climits>

namespace platform::win32 {

std::wstring Widen(std::string_view utf8) {
  // The converter takes an int length and fails on zero, so empty text and text past INT_MAX both
  // come back empty.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf8.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (count <= 0) return {};
  std::wstring out(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), count);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf16.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string out(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), count, nullptr, nullptr);
  return out;
}

}  // namespace platform::win32
