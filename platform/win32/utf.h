// UTF-8 (the portable code's text) to UTF-16 (every wide Win32 call) and back.
// Invalid sequences become U+FFFD rather than failing, so a bad byte in a
// title never hides the rest of it.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace platform::win32
