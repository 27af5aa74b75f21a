/*
 * Converts text between UTF-16 and UTF-8 with two Windows calls each way: one measures, the next
 * fills a string of exactly that size.
 */
#include "engine/texto_win32.h"

#include <windows.h>

namespace texto_win32 {

std::string utf8(std::wstring_view w) {
  if (w.empty()) return {};
  // The explicit length means no terminator is needed or counted; the strict flag makes invalid
  // input return 0, hence an empty result.
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string r(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), int(w.size()), r.data(), n, nullptr, nullptr);
  return r;
}

std::wstring utf16(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring r(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), r.data(), n);
  return r;
}

}  // namespace texto_win32
