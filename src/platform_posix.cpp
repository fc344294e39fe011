// POSIX (Linux) implementation of platform.hpp.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform.hpp"

namespace platform {
namespace {

constexpr std::string_view program_name = "secret-askpass";
constexpr std::string_view standard_output_name = "standard output";
constexpr std::size_t first_read_capacity = std::size_t{64} * 1024;
constexpr std::size_t huge_page_threshold = std::size_t{4} * 1024 * 1024;
constexpr std::size_t splice_threshold = std::size_t{1024} * 1024;

[[noreturn]] void fail_with_errno(std::string_view object, int error) { fail(object, std::strerror(error)); }

// Writes all of `bytes` to `fd`, resuming after partial writes and signals.
// Always makes at least one write, so an unusable descriptor shows even for
// empty text.  Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  do {
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), SSIZE_MAX);
    const ssize_t written = ::write(fd, bytes.data(), chunk);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  } while (!bytes.empty());
  return 0;
}

// Asks for transparent huge pages on the whole pages within `size` bytes at
// `data`.  Faulting in a large secret's buffer 4 KiB at a time costs more
// than everything else the program does with it.  Only advice: a system
// without huge pages just carries on.
void advise_huge_pages(const char* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (address + page - 1) / page * page;
  const std::uintptr_t end = (address + size) / page * page;
  if (end > begin) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a page boundary within the buffer
    static_cast<void>(::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE));
  }
}

// Moves all of `bytes` into the pipe at `fd` by reference: the pipe takes
// the pages themselves, not copies, which takes about a quarter off the time
// of a large answer.  Nothing may change the bytes until the reader has
// them; nothing does, as the program ends once they are in.  Returns 0, or the
// errno of the call that failed.
int splice_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    iovec piece{const_cast<char*>(bytes.data()), bytes.size()};  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    const ssize_t moved = ::vmsplice(fd, &piece, 1, 0);
    if (moved < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(moved));
  }
  return 0;
}

bool is_pipe(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

// Grows `buffer` to hold at least `wanted` bytes, keeping its content; if
// memory runs out, `object` is what the diagnostic names.
void grow(std::string& buffer, std::size_t wanted, std::string_view object) {
  try {
    const std::size_t size = std::max(wanted, buffer.size() * 2);
    if (size >= huge_page_threshold) {
      // Allocated but not yet touched, so that the advice comes first.
      buffer.reserve(size);
      advise_huge_pages(buffer.data(), buffer.capacity());
    }
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    fail_with_errno(object, ENOMEM);
  } catch (const std::length_error&) {
    fail_with_errno(object, EFBIG);
  }
}

bool is_plain_c_locale(const char* locale) {
  return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

// Converts UTF-8 `text` to `codeset`, refusing anything the codeset can't
// represent exactly: a changed pass phrase is worse than none.
std::string convert_strictly(std::string& text, const char* codeset) {
  iconv_t converter = ::iconv_open(codeset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's own failure value
    fail(standard_output_name, std::string("no conversion from UTF-8 to ") + codeset);
  }
  std::string converted(text.size() + 16, '\0');
  std::size_t converted_size = 0;
  char* in = text.data();
  std::size_t in_left = text.size();
  bool done = false;
  while (!done) {
    // Once the input is used up, a call without input ends any shift state.
    const bool flushing = in_left == 0;
    char* out = converted.data() + converted_size;
    std::size_t out_left = converted.size() - converted_size;
    const std::size_t result = ::iconv(converter, flushing ? nullptr : &in, &in_left, &out, &out_left);
    converted_size = converted.size() - out_left;
    if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
      grow(converted, converted.size() * 2, standard_output_name);
    } else if (result == static_cast<std::size_t>(-1) && errno != EILSEQ) {
      fail_with_errno(standard_output_name, errno);
    } else if (result != 0) {
      // EILSEQ, or a conversion that iconv itself counts as inexact.
      fail(standard_output_name, std::string(codeset) + " can't represent a character of the text");
    } else {
      done = flushing;
    }
  }
  ::iconv_close(converter);
  converted.resize(converted_size);
  return converted;
}

}  // namespace

native_path path_beside_executable(std::string_view name) {
  constexpr const char* self = "/proc/self/exe";
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(self, path.data(), path.size());
    if (length < 0) {
      fail_with_errno(self, errno);
    }
    // A link that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      break;
    }
    path.resize(path.size() * 2);
  }
  path.replace(path.rfind('/') + 1, std::string::npos, name);
  return path;
}

bool entry_exists(const native_path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    return false;
  }
  fail_with_errno(path, errno);
}

std::string read_file(const native_path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    fail_with_errno(path, errno);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    fail_with_errno(path, errno);
  }
  // The size is only a first guess: a FIFO has none, and a file may change
  // while it's read.  One byte over it lets the read that finds the end
  // happen without growing the buffer.
  const std::size_t first_capacity =
      S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) + 1 : first_read_capacity;
  std::string content;
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) {
      grow(content, first_capacity, path);
    }
    const std::size_t room = std::min<std::size_t>(content.size() - size, SSIZE_MAX);
    const ssize_t got = ::read(fd, content.data() + size, room);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail_with_errno(path, errno);
    }
    if (got == 0) {
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  content.resize(size);
  return content;
}

void convert_to_output_text(std::string& text) {
  // The C locale counts as UTF-8, as in most current runtimes: a client that
  // starts the program with an empty environment still gets a non-ASCII
  // pass phrase as it is.
  if (is_plain_c_locale(std::setlocale(LC_CTYPE, ""))) {
    return;
  }
  const char* const codeset = ::nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") != 0) {
    text = convert_strictly(text, codeset);
  }
}

void write_standard_output(std::string_view bytes) {
  // A reader that has gone must cost a diagnostic and a failure status, not
  // a silent death by SIGPIPE.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // fails only for an invalid signal number
  const bool large_into_pipe = bytes.size() >= splice_threshold && is_pipe(STDOUT_FILENO);
  if (const int error = large_into_pipe ? splice_all(STDOUT_FILENO, bytes) : write_all(STDOUT_FILENO, bytes);
      error != 0) {
    fail_with_errno(standard_output_name, error);
  }
}

std::string display_path(const native_path& path) { return path; }

void fail(std::string_view object, std::string_view reason) {
  std::string line;
  line.append(program_name).append(": ").append(object).append(": ").append(reason).append("\n");
  write_all(STDERR_FILENO, line);
  std::_Exit(exit_failed);
}

}  // namespace platform
