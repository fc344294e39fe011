// Windows implementation of platform.hpp.  Paths stay UTF-16 from the system
// back to the system; only diagnostics turn them into UTF-8.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "code_page.hpp"
#include "platform.hpp"

namespace platform {
namespace {

constexpr std::string_view program_name = "secret-askpass";
constexpr std::string_view standard_output_name = "standard output";
constexpr std::string_view line_end = "\r\n";
// ReadFile and WriteFile move at most a DWORD's worth of bytes per call.
constexpr DWORD largest_transfer = DWORD{1} << 30;

std::string utf8_from_wide(std::wstring_view wide) {
  const int wide_length = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// The system's own text for `error`, without its line end.
std::string system_message(DWORD error) {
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
  std::string message = utf8_from_wide(text);
  ::LocalFree(buffer);
  return message;
}

[[noreturn]] void fail_with_error(std::string_view object, DWORD error) { fail(object, system_message(error)); }

[[noreturn]] void fail_on_path(const native_path& path, DWORD error) { fail_with_error(display_path(path), error); }

// Writes all of `bytes` to `handle`, resuming after partial writes.  Always
// makes at least one write, so an unusable handle shows even for empty text.
// Returns ERROR_SUCCESS, or the error of the write that failed.
DWORD write_all(HANDLE handle, std::string_view bytes) {
  do {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), largest_transfer));
    DWORD written = 0;
    if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == FALSE) {
      return ::GetLastError();
    }
    bytes.remove_prefix(written);
  } while (!bytes.empty());
  return ERROR_SUCCESS;
}

// Resizes `buffer`, keeping its content; if memory runs out, `object` is
// what the diagnostic names.
void resize(std::string& buffer, std::size_t size, std::string_view object) {
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    fail_with_error(object, ERROR_OUTOFMEMORY);
  } catch (const std::length_error&) {
    fail_with_error(object, ERROR_OUTOFMEMORY);
  }
}

// Grows `buffer` to hold at least `wanted` bytes.
void grow(std::string& buffer, std::size_t wanted, std::string_view object) {
  resize(buffer, std::max(wanted, buffer.size() * 2), object);
}

// Paths of MAX_PATH characters or more open only in the form that skips
// the old length limit, whatever the system's long-path setting.
native_path without_length_limit(native_path path) {
  if (path.size() < MAX_PATH || path.starts_with(LR"(\\?\)")) {
    return path;
  }
  if (path.starts_with(LR"(\\)")) {
    return LR"(\\?\UNC\)" + path.substr(2);
  }
  return LR"(\\?\)" + path;
}

// Turns every LF into CR LF, in place, from the end backwards.
void expand_line_ends(std::string& text) {
  const auto line_ends = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  std::size_t from = text.size();
  resize(text, from + line_ends * (line_end.size() - 1), standard_output_name);
  std::size_t to = text.size();
  while (to > from) {
    const char c = text[--from];
    if (c == '\n') {
      to -= line_end.size();
      std::copy(line_end.begin(), line_end.end(), text.begin() + static_cast<std::ptrdiff_t>(to));
    } else {
      text[--to] = c;
    }
  }
}

}  // namespace

native_path path_beside_executable(std::string_view name) {
  native_path path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      fail_with_error("own path", ::GetLastError());
    }
    // A path that fills the buffer has been cut short.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.erase(path.find_last_of(LR"(\/)") + 1);
  path.append(name.begin(), name.end());  // the name is ASCII
  return without_length_limit(std::move(path));
}

bool entry_exists(const native_path& path) {
  // Opening, unlike asking for attributes, follows links to their target.
  HANDLE file =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return false;
  }
  fail_on_path(path, error);
}

std::string read_file(const native_path& path) {
  // Sharing everything lets an editor that holds the file open keep it.
  // Directories open too, so that one is named as such, not "access denied".
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fail_on_path(path, ::GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file, &information) == FALSE) {
    fail_on_path(path, ::GetLastError());
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fail(display_path(path), "Is a directory");
  }
  // The size is only a first guess: the file may change while it's read.
  // One byte over it lets the read that finds the end happen without
  // growing the buffer.
  const std::uint64_t file_size = (std::uint64_t{information.nFileSizeHigh} << 32U) | information.nFileSizeLow;
  const std::size_t first_capacity = static_cast<std::size_t>(file_size) + 1;
  std::string content;
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) {
      grow(content, first_capacity, display_path(path));
    }
    const auto room = static_cast<DWORD>(std::min<std::size_t>(content.size() - size, largest_transfer));
    DWORD got = 0;
    if (::ReadFile(file, content.data() + size, room, &got, nullptr) == FALSE) {
      fail_on_path(path, ::GetLastError());
    }
    if (got == 0) {
      break;
    }
    size += got;
  }
  ::CloseHandle(file);
  content.resize(size);
  return content;
}

void convert_to_output_text(std::string& text) {
  expand_line_ends(text);
  // The embedded manifest makes the active code page UTF-8 wherever the
  // system honours it; older systems keep a legacy code page.
  const UINT page = ::GetACP();
  if (page == CP_UTF8) {
    return;
  }
  if (const DWORD error = code_page::convert_from_utf8(text, page); error != ERROR_SUCCESS) {
    if (error == ERROR_NO_UNICODE_TRANSLATION) {
      fail(standard_output_name, "code page " + std::to_string(page) + " can't represent a character of the text");
    }
    fail_with_error(standard_output_name, error);
  }
}

void write_standard_output(std::string_view bytes) {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    fail_with_error(standard_output_name, ERROR_INVALID_HANDLE);
  }
  if (const DWORD error = write_all(output, bytes); error != ERROR_SUCCESS) {
    fail_with_error(standard_output_name, error);
  }
}

std::string display_path(const native_path& path) { return utf8_from_wide(path); }

void fail(std::string_view object, std::string_view reason) {
  std::string line;
  line.append(program_name).append(": ").append(object).append(": ").append(reason).append(line_end);
  HANDLE error_output = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error_output != nullptr && error_output != INVALID_HANDLE_VALUE) {
    write_all(error_output, line);
  }
  std::_Exit(exit_failed);
}

}  // namespace platform
