#pragma once
// UTF-16 (the Windows API's text) to and from UTF-8 (the channel's and the app's text).
#include <string>
#include <string_view>

namespace texto_win32 {

// Invalid UTF-16 (a lone surrogate) gives "".
std::string utf8(std::wstring_view w);
// Invalid UTF-8 gives "".
std::wstring utf16(std::string_view s);

}  // namespace texto_win32
