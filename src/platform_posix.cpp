// POSIX (Linux) implementation of platform.hpp.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "diagnostic.hpp"
#include "platform.hpp"

namespace platform {
namespace {

constexpr std::string_view standard_output_name = "standard output";
constexpr std::size_t first_read_capacity = std::size_t{64} * 1024;

[[noreturn]] void fail_with_errno(std::string_view object, int error) { fail(object, std::strerror(error)); }

// Waits until `fd` takes output again: a parent may hand the program a
// non-blocking pipe.  Returns 0, or the errno of the wait that failed.
int wait_until_writable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  while (::poll(&writable, 1, -1) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Writes all of `bytes` to `fd`, resuming after partial writes and signals,
// and waiting while a non-blocking `fd` is full.  Makes at least one write,
// so that a closed descriptor shows even for empty text (a pipe whose reader
// has gone takes an empty write without complaint).  Returns 0, or the
// errno that stopped it.
int write_all(int fd, std::string_view bytes) {
  do {
    const ssize_t written = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), SSIZE_MAX));
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0) {
      // Nothing taken and no reason given: trying again would loop forever.
      return bytes.empty() ? 0 : EIO;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const int error = wait_until_writable(fd); error != 0) {
        return error;
      }
    } else if (errno != EINTR) {
      return errno;
    }
  } while (!bytes.empty());
  return 0;
}

#if !SECRET_ASKPASS_UTF8_ONLY
bool is_plain_c_locale(const char* locale) {
  return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

// Converts UTF-8 `utf8` to `codeset`, refusing anything the codeset can't
// represent exactly: a changed pass phrase is worse than none.  The whole
// text goes in one call, restarted with more room when it runs out, so that
// the count of inexact conversions that iconv returns covers all of it.
std::string convert_strictly(std::string& utf8, const char* codeset) {
  iconv_t converter = ::iconv_open(codeset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's own failure value
    fail(standard_output_name, std::string("no conversion from UTF-8 to ") + codeset);
  }
  constexpr auto iconv_failed = static_cast<std::size_t>(-1);
  std::string converted(utf8.size() + 16, '\0');
  for (;;) {
    char* in = utf8.data();
    std::size_t in_left = utf8.size();
    char* out = converted.data();
    std::size_t out_left = converted.size();
    // The second call, without input, ends any shift state.
    std::size_t result = ::iconv(converter, &in, &in_left, &out, &out_left);
    if (result != iconv_failed && ::iconv(converter, nullptr, nullptr, &out, &out_left) == iconv_failed) {
      result = iconv_failed;
    }
    if (result == iconv_failed && errno == E2BIG) {
      static_cast<void>(::iconv(converter, nullptr, nullptr, nullptr, nullptr));  // back to the initial state
      converted.resize(converted.size() * 2);
      continue;
    }
    if (result == iconv_failed && errno != EILSEQ) {
      fail_with_errno(standard_output_name, errno);
    }
    if (result != 0) {
      // EILSEQ, or a conversion that iconv itself counts as inexact.
      fail(standard_output_name, std::string(codeset) + " can't represent a character of the text");
    }
    converted.resize(converted.size() - out_left);
    break;
  }
  ::iconv_close(converter);
  return converted;
}
#endif

}  // namespace

void fail(std::string_view object, std::string_view reason) {
  static_cast<void>(write_all(STDERR_FILENO, diagnostic::line(object, reason, "\n")));
  std::_Exit(diagnostic::exit_failed);
}

void fail_plainly(std::string_view object, std::string_view reason) noexcept {
  for (const std::string_view piece : {diagnostic::program_name, std::string_view(": "), object, std::string_view(": "),
                                       reason, std::string_view("\n")}) {
    static_cast<void>(write_all(STDERR_FILENO, piece));
  }
  std::_Exit(diagnostic::exit_failed);
}

void start() {
  // A reader that has gone, or a file-size limit, must cost a diagnostic and
  // a failure status, not a silent death by signal: the diagnostic's own
  // write may meet them too.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // fails only for an invalid signal number
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}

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
  const std::size_t separator = path.rfind('/');
  if (separator == std::string::npos) {
    fail(self, "no directory in the program's path");
  }
  path.replace(separator + 1, std::string::npos, name);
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
      content.resize(std::max(first_capacity, content.size() * 2));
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

#if SECRET_ASKPASS_UTF8_ONLY
// Built for a C library whose only codeset is UTF-8 (musl), where every
// locale would leave the text as it is: no converter is linked in.
void convert_to_output_text(std::string& /*text*/) {}
#else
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
#endif

void write_standard_output(std::string_view text) {
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) {
    fail_with_errno(standard_output_name, error);
  }
  // Some file systems and devices report a failed write only when the file
  // is closed, as OpenBSD's cat finds by checking fclose(stdout).
  if (::close(STDOUT_FILENO) != 0) {
    fail_with_errno(standard_output_name, errno);
  }
}

std::string display_path(const native_path& path) { return path; }

}  // namespace platform
