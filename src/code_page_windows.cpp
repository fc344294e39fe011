// UTF-8 reaches a code page through UTF-16, the only form that the system's
// conversion functions take on both sides.
#include <windows.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "code_page.hpp"

namespace code_page {
namespace {

// The conversion functions count in int; pieces well below that keep every
// length in range however much a piece grows.
constexpr std::size_t largest_piece = std::size_t{1} << 28;

// The length of the longest start of `utf8` no longer than `limit` that
// ends between two characters.
std::size_t whole_characters_within(std::string_view utf8, std::size_t limit) {
  // Text that fits is returned whole, which also keeps the loop's first look at `utf8[limit]`
  // inside the text.
  if (utf8.size() <= limit) {
    return utf8.size();
  }
  std::size_t length = limit;
  // The byte just after the cut decides: a continuation byte there, 10xxxxxx, means the cut would
  // split a character, so it moves back. With the bytes 61 C3 A9 and a limit of 2, A9 moves the
  // cut to 1, where C3 starts a character.
  while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  return length;
}

// Appends `piece`, converted, to `converted`.
DWORD append_converted(std::string_view piece, UINT page, std::wstring& wide, std::string& converted) {
  const int piece_length = static_cast<int>(piece.size());
  // Each conversion runs twice, first without a buffer to learn the length. MB_ERR_INVALID_CHARS
  // makes malformed UTF-8 an error instead of a replacement character. An empty piece would fail
  // here, but the caller's loop passes none.
  const int wide_length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, piece.data(), piece_length, nullptr, 0);
  if (wide_length == 0) {
    return ::GetLastError();
  }
  wide.resize(static_cast<std::size_t>(wide_length));
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, piece.data(), piece_length, wide.data(), wide_length) == 0) {
    return ::GetLastError();
  }
  const int length =
      ::WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length == 0) {
    return ::GetLastError();
  }
  const std::size_t start = converted.size();
  converted.resize(start + static_cast<std::size_t>(length));
  BOOL used_default = FALSE;
  // WC_NO_BEST_FIT_CHARS turns a character without an exact form into the default character, and
  // `used_default` reports that, so the call can succeed and the piece still be refused below.
  if (::WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, converted.data() + start, length,
                            nullptr, &used_default) == 0) {
    return ::GetLastError();
  }
  return used_default != FALSE ? ERROR_NO_UNICODE_TRANSLATION : ERROR_SUCCESS;
}

}  // namespace

std::string utf8_from_wide(std::wstring_view wide) {
  const int wide_length = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string system_message(unsigned long error) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the buffer argument, hence the cast. Inserts such as %1 stay as they are, since no
  // arguments are passed.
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
  // `text` only views `buffer`, so the conversion has to come before LocalFree.
  std::string message = utf8_from_wide(text);
  ::LocalFree(buffer);
  return message;
}

unsigned long convert_from_utf8(std::string& text, unsigned page) {
  try {
    std::string converted;
    std::wstring wide;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::string_view piece = rest.substr(0, whole_characters_within(rest, largest_piece));
      if (const DWORD error = append_converted(piece, page, wide, converted); error != ERROR_SUCCESS) {
        return error;
      }
      rest.remove_prefix(piece.size());
    }
    // Pieces gather in `converted`, so a failure at any of them returns before `text` changes.
    text = std::move(converted);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return ERROR_OUTOFMEMORY;
  }
}

}  // namespace code_page
