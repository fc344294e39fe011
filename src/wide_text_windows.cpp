/*
 * Converts text between UTF-8 and UTF-16 through the Windows API, and looks up the system's text
 * for an error number. Both conversions clear their output, refuse a length that doesn't fit an
 * int, then call the system twice: once to measure, once to fill a string of just that size.
 * system_message puts its result through to_utf8 and falls back to the bare number if either step
 * fails.
 */
#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

#include "wide_text.hpp"

namespace wide_text {

unsigned long from_utf8(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  // The system rejects a length of 0 as an invalid parameter, so empty text is answered here.
  if (utf8.empty()) {
    return ERROR_SUCCESS;
  }
  if (utf8.size() > INT_MAX) {
    return ERROR_ARITHMETIC_OVERFLOW;
  }
  const int utf8_length = static_cast<int>(utf8.size());
  // The length is passed explicitly, so no terminating null is counted: the two bytes C3 A9
  // measure 1.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8_length, nullptr, 0);
  if (length == 0) {
    return ::GetLastError();
  }
  wide.resize(static_cast<std::size_t>(length));
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8_length, wide.data(), length) == 0) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

unsigned long to_utf8(std::wstring_view wide, std::string& utf8) {
  utf8.clear();
  if (wide.empty()) {
    return ERROR_SUCCESS;
  }
  if (wide.size() > INT_MAX) {
    return ERROR_ARITHMETIC_OVERFLOW;
  }
  const int wide_length = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length == 0) {
    return ::GetLastError();
  }
  utf8.resize(static_cast<std::size_t>(length));
  if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr, nullptr) == 0) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

std::string system_message(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  if (length == 0) {
    return "error " + std::to_string(error);
  }
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string message;
  // `text` is a view into the system's buffer, so the conversion must come before LocalFree.
  const DWORD conversion_error = to_utf8(text, message);
  ::LocalFree(buffer);
  if (conversion_error != ERROR_SUCCESS) {
    return "error " + std::to_string(error);
  }
  return message;
}

}  // namespace wide_text
