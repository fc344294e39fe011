// Windows implementation of the platform-specific half of support.hpp.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "support.hpp"
#include "wide_text.hpp"

namespace support {
namespace {

// Call it straight after the call that failed, since another system call may replace the thread's
// last error.
[[noreturn]] void throw_last_error(const std::string& what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

std::wstring wide(std::string_view utf8) {
  std::wstring result;
  // The error comes from the return value here, not from GetLastError, so throw_last_error doesn't
  // fit.
  if (const DWORD error = wide_text::from_utf8(utf8, result); error != ERROR_SUCCESS) {
    throw std::system_error(static_cast<int>(error), std::system_category(), "not UTF-8");
  }
  return result;
}

// Quotes one argument so that the C runtime's parsing gives it back as it is.
std::wstring quoted_argument(std::wstring_view argument) {
  // An empty argument needs the quotes as well, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them, so they are counted until the next
    // character is known. One backslash before a quote becomes three and the quote: two give back
    // the backslash, the third escapes the quote. Before another character the count is written as
    // it was.
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result.push_back(c);
  }
  result.append(backslashes * 2, L'\\');
  result.push_back(L'"');
  return result;
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) {
      line.push_back(L' ');
    }
    line += quoted_argument(wide(argument));
  }
  return line;
}

// "NAME=value" strings as the block CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(const std::vector<std::string>& env) {
  // Each variable ends with a null and one more ends the block: A=1 and B=2 give A=1\0B=2\0\0.
  std::wstring block;
  for (const std::string& variable : env) {
    block += wide(variable);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Sole owner of a system handle: it can be moved but not copied, so that no handle is closed
// twice. Both null and INVALID_HANDLE_VALUE count as holding nothing, as system calls differ in
// which they return on failure. After reset the handle is null, which run uses to tell that a pipe
// end is closed.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  [[nodiscard]] HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe with one end for the child to inherit: the read end when the
// child reads from it.
struct Pipe {
  Handle read_end;
  Handle write_end;
  explicit Pipe(bool child_reads) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (::CreatePipe(&read, &write, nullptr, 0) == FALSE) {
      throw_last_error("CreatePipe");
    }
    // Both ends get their owners before the next call can fail, so that the throw closes them.
    read_end = Handle(read);
    write_end = Handle(write);
    // CreatePipe without security attributes makes both ends uninheritable, and only the child's
    // is changed. Were the parent's write end of standard input inherited too, the child would
    // hold it open itself and never see the end of its input.
    if (::SetHandleInformation(child_reads ? read : write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == FALSE) {
      throw_last_error("SetHandleInformation");
    }
  }
};

// Reads `handle` to its end, waiting `pause` before each read.
std::string read_to_end(HANDLE handle, std::chrono::microseconds pause = {}) {
  std::string content;
  std::string buffer(65536, '\0');
  DWORD got = 0;
  for (;;) {
    std::this_thread::sleep_for(pause);
    // A failed read is the usual end: ReadFile reports a broken pipe once every write end is
    // closed. Any other failure also returns what was read so far.
    if (::ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == FALSE || got == 0) {
      return content;
    }
    content.append(buffer.data(), got);
  }
}

void write_to_end(HANDLE handle, std::string_view bytes) {
  DWORD put = 0;
  // A write may take only part of the bytes, so the rest is offered again. A failure ends the loop
  // without an error, because a child may exit before it has read all its input.
  while (!bytes.empty() &&
         ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) != FALSE) {
    bytes.remove_prefix(put);
  }
}

Handle null_device_for_reading() {
  // The handle is inheritable from the start, since the child gets it as standard input or, for
  // Output::read_only, as standard output.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle device(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (device.get() == INVALID_HANDLE_VALUE) {
    throw_last_error("NUL");
  }
  return device;
}

// `path` in the form that Windows takes at any length.
std::filesystem::path without_length_limit(const std::filesystem::path& path) {
  // Windows doesn't normalise a path with this prefix, so it must be absolute and use backslashes
  // first: C:/tmp/a becomes \\?\C:\tmp\a.
  return LR"(\\?\)" + std::filesystem::absolute(path).make_preferred().native();
}

// Adds a line for each entry below `directory` (named `relative` in the
// lines) to `lines`.  The runtime's directory iterator can't go past the old
// path length limit, so this lists with the system's own calls.
void add_entries(const std::wstring& directory, const std::string& relative, std::set<std::string>& lines) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    throw_last_error("FindFirstFileW " + display(directory));
  }
  do {
    const std::wstring name = entry.cFileName;
    // Following these two would list the same directories without end.
    if (name == L"." || name == L"..") {
      continue;
    }
    const std::wstring path = directory + L"\\" + name;
    const std::string relative_name = relative + display(name);
    std::ostringstream line;
    // Size and time come as two 32-bit halves, joined after widening to 64 bits: a high half of 1
    // and a low half of 5 give 4294967301.
    line << relative_name << " attributes=" << std::hex << entry.dwFileAttributes << std::dec
         << " size=" << ((std::uint64_t{entry.nFileSizeHigh} << 32U) | entry.nFileSizeLow) << " mtime="
         << ((std::uint64_t{entry.ftLastWriteTime.dwHighDateTime} << 32U) | entry.ftLastWriteTime.dwLowDateTime);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // The trailing backslash makes the names below read as sub\file. The directory's own line
      // gets no content hash.
      add_entries(path, relative_name + "\\", lines);
    } else {
      line << " content=" << std::hash<std::string>{}(read_file(path));
    }
    lines.insert(line.str());
  } while (::FindNextFileW(search, &entry) != FALSE);
  ::FindClose(search);
}

// A program deep in long paths can start only by its path in the long form.
std::wstring application_name(const std::filesystem::path& program) {
  // MAX_PATH, 260, counts the terminating null, so a path of 259 characters is passed as it is and
  // one of 260 gets the long form.
  return program.native().size() < MAX_PATH ? program.native() : without_length_limit(program).native();
}

}  // namespace

const std::string_view line_end = "\r\n";

// No value means that run passes a null block and the child inherits the test's environment.
std::optional<std::vector<std::string>> client_environment() { return std::nullopt; }

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  // Success alone isn't believed: the attributes must show a reparse point.
  // INVALID_FILE_ATTRIBUTES has every bit set and would pass that test, so it is ruled out
  // separately.
  return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0) != FALSE &&
         (::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool can_start(const std::filesystem::path& program) {
  std::wstring line = quoted_argument(program.native());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // Created suspended, the program runs none of its own code before it is terminated. The command
  // line is a local string because CreateProcessW may write to that buffer.
  if (::CreateProcessW(application_name(program).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                       nullptr, nullptr, &startup, &process) == FALSE) {
    return false;
  }
  ::TerminateProcess(process.hProcess, 0);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

TempDir::TempDir() {
  std::wstring base(MAX_PATH + 1, L'\0');
  // GetTempPathW returns the length without the terminating null, so the resize cuts the buffer to
  // the path itself.
  base.resize(::GetTempPathW(static_cast<DWORD>(base.size()), base.data()));
  static unsigned serial = 0;
  for (;;) {
    path_ = std::filesystem::path(base) /
            ("askpass-test." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(++serial));
    // False means that the directory exists already, perhaps left by an earlier process with the
    // same ID, and the next serial number is tried. Other errors throw.
    if (std::filesystem::create_directory(path_)) {
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The long form reaches entries nested beyond the path limit, and the error code keeps the
  // destructor from throwing.
  std::filesystem::remove_all(without_length_limit(path_), ignored);
}

Outcome run(const Invocation& invocation) {
  Pipe in(true);
  Pipe out(false);
  Pipe err(false);
  Handle null_device = null_device_for_reading();

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = invocation.input.empty() ? null_device.get() : in.read_end.get();
  startup.hStdOutput = out.write_end.get();
  startup.hStdError = err.write_end.get();
  switch (invocation.output) {
    case Output::captured:
      break;
    case Output::closed:
      startup.hStdOutput = nullptr;
      break;
    case Output::full_device:
      throw std::invalid_argument("Windows has no full device");
    case Output::nonblocking: {
      DWORD no_wait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
      if (::SetNamedPipeHandleState(out.write_end.get(), &no_wait, nullptr, nullptr) == FALSE) {
        throw_last_error("SetNamedPipeHandleState");
      }
      break;
    }
    case Output::broken_pipe:
      // This leaves a null handle, by which the code below knows not to start an output reader.
      out.read_end.reset();
      break;
    case Output::read_only:
      startup.hStdOutput = null_device.get();
      break;
  }

  // The program is named separately from the command line, so Windows doesn't search PATH for it.
  // An empty argv throws here, before argv[0] is used below.
  std::wstring application = application_name(path_from_utf8(invocation.argv.at(0)));
  std::wstring line = command_line(invocation.argv);
  std::wstring block = invocation.env ? environment_block(*invocation.env) : std::wstring();
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       invocation.env ? block.data() : nullptr, invocation.working_directory.c_str(), &startup,
                       &process) == FALSE) {
    throw_last_error("CreateProcessW " + invocation.argv[0]);
  }
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);
  // The parent must drop its copies of the child's ends: while it held a write end, the readers
  // below would never reach the end of their pipes.
  in.read_end.reset();
  out.write_end.reset();
  err.write_end.reset();
  null_device.reset();

  Outcome outcome;
  // Each output has its own thread while this one writes the input. A child blocked on a full
  // output pipe would otherwise stop reading its input, and both sides would wait for ever.
  std::thread error_reader([&] { outcome.err = read_to_end(err.read_end.get()); });
  if (out.read_end.get() != nullptr) {
    std::thread output_reader([&] { outcome.out = read_to_end(out.read_end.get(), invocation.read_pause); });
    write_to_end(in.write_end.get(), invocation.input);
    // Closing the write end gives the child its end of input, and must come before the join: a
    // child that reads to the end wouldn't finish its output until then.
    in.write_end.reset();
    output_reader.join();
  } else {
    write_to_end(in.write_end.get(), invocation.input);
    in.write_end.reset();
  }
  error_reader.join();

  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (::GetExitCodeProcess(process.hProcess, &status) == FALSE) {
    throw_last_error("GetExitCodeProcess");
  }
  // A status above the range of int turns negative: 0xC0000005, an access violation, becomes
  // -1073741819.
  outcome.status = static_cast<int>(status);

  return outcome;
}

std::set<std::string> entry_lines(const std::filesystem::path& directory) {
  std::set<std::string> lines;
  // The long form is made once here, and add_entries extends it at each level. The empty prefix
  // makes names start below the directory, so trees in different places can be compared.
  add_entries(without_length_limit(directory), "", lines);
  return lines;
}

}  // namespace support
