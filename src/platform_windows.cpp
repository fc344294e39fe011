// Windows implementation of platform.hpp.  Paths stay UTF-16 from the system
// back to the system; only diagnostics turn them into UTF-8.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "diagnostic.hpp"
#include "long_path.hpp"
#include "platform.hpp"
#include "utf8_text.hpp"
#include "wide_text.hpp"

namespace platform {
namespace {

constexpr std::string_view standard_output_name = "standard output";
// ReadFile and WriteFile move at most a DWORD's worth per call; the console
// takes far less in one piece.
constexpr DWORD largest_transfer = DWORD{1} << 30;
constexpr std::size_t largest_console_piece = std::size_t{1} << 14;

[[noreturn]] void fail_with_error(std::string_view object, DWORD error) {
  fail(object, wide_text::system_message(error));
}

[[noreturn]] void fail_on_path(const native_path& path, DWORD error) { fail_with_error(display_path(path), error); }

// Whether `handle` is a console, which shows text in UTF-16, not bytes.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != FALSE;
}

// Whether `handle` is a pipe in no-wait mode, which takes nothing while it
// is full rather than waiting for its reader.
bool is_no_wait_pipe(HANDLE handle) {
  DWORD state = 0;
  return ::GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != FALSE &&
         (state & PIPE_NOWAIT) != 0;
}

// Writes all of `bytes` to the file or pipe `handle`, resuming after partial
// writes, and waiting while a pipe in no-wait mode is full, as POSIX waits
// on a non-blocking one.  Makes at least one write, so that an unusable
// handle shows even for empty text.  Returns ERROR_SUCCESS, or the error
// that stopped it.
DWORD write_all(HANDLE handle, std::string_view bytes) {
  do {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), largest_transfer));
    DWORD written = 0;
    if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == FALSE) {
      return ::GetLastError();
    }
    if (written == 0 && chunk != 0) {
      // Nothing taken and no reason given: trying again would loop forever,
      // but for a full no-wait pipe, which a reader will empty (or close).
      if (!is_no_wait_pipe(handle)) {
        return ERROR_WRITE_FAULT;
      }
      ::Sleep(1);
    }
    bytes.remove_prefix(written);
  } while (!bytes.empty());
  return ERROR_SUCCESS;
}

// Writes all of the UTF-8 `utf8` to the console `handle` as UTF-16, so that
// it shows as the characters it holds whatever the console's code page.
DWORD write_all_to_console(HANDLE handle, std::string_view utf8) {
  std::wstring wide;
  while (!utf8.empty()) {
    // A character outside the BMP takes two UTF-16 units, which must reach
    // the console in one write.
    const std::string_view piece = utf8.substr(0, utf8_text::whole_characters_within(utf8, largest_console_piece));
    if (const DWORD error = wide_text::from_utf8(piece, wide); error != ERROR_SUCCESS) {
      return error;
    }
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      if (::WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) == FALSE) {
        return ::GetLastError();
      }
      if (written == 0) {
        return ERROR_WRITE_FAULT;
      }
      rest.remove_prefix(written);
    }
    utf8.remove_prefix(piece.size());
  }
  return ERROR_SUCCESS;
}

DWORD write_all_as_text(HANDLE handle, std::string_view utf8) {
  return is_console(handle) ? write_all_to_console(handle, utf8) : write_all(handle, utf8);
}

HANDLE standard_output() {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    fail_with_error(standard_output_name, ERROR_INVALID_HANDLE);
  }
  return output;
}

}  // namespace

void fail(std::string_view object, std::string_view reason) {
  HANDLE error_output = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error_output != nullptr && error_output != INVALID_HANDLE_VALUE) {
    static_cast<void>(write_all_as_text(error_output, diagnostic::line(object, reason, "\r\n")));
  }
  std::_Exit(diagnostic::exit_failed);
}

void fail_plainly(std::string_view object, std::string_view reason) noexcept {
  HANDLE error_output = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error_output != nullptr && error_output != INVALID_HANDLE_VALUE) {
    // ASCII reads the same in every code page, so even a console takes it
    // as bytes.
    for (const std::string_view piece : {diagnostic::program_name, std::string_view(": "), object,
                                         std::string_view(": "), reason, std::string_view("\r\n")}) {
      static_cast<void>(write_all(error_output, piece));
    }
  }
  std::_Exit(diagnostic::exit_failed);
}

void start() {}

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
  const std::size_t separator = path.find_last_of(LR"(\/)");
  if (separator == native_path::npos) {
    fail("own path", "no directory in the program's path");
  }
  path.erase(separator + 1);
  path.append(name.begin(), name.end());  // the name is ASCII
  return long_path::without_length_limit(std::move(path));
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
      content.resize(std::max(first_capacity, content.size() * 2));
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
  // The text stays UTF-8 whatever the active code page: Windows' OpenSSH and
  // Git for Windows read an askpass answer as UTF-8, and so does SSH itself
  // for passwords.  A console is the exception that write_standard_output
  // makes.
  const std::size_t size = text.size();
  const std::size_t expanded = utf8_text::expanded_size(text);
  text.resize(expanded);
  utf8_text::expand_line_ends(text.data(), size, expanded);
}

void write_standard_output(std::string_view text) {
  if (const DWORD error = write_all_as_text(standard_output(), text); error != ERROR_SUCCESS) {
    fail_with_error(standard_output_name, error);
  }
}

std::string display_path(const native_path& path) {
  std::string utf8;
  if (wide_text::to_utf8(long_path::as_written(path), utf8) != ERROR_SUCCESS) {
    return "(a path that can't be shown)";
  }
  return utf8;
}

}  // namespace platform
