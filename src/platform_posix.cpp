// POSIX (Linux) implementation of platform.hpp.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "diagnostic.hpp"
#include "platform.hpp"

namespace platform {
namespace {

constexpr std::string_view standard_output_name = "standard output";
constexpr std::size_t first_read_capacity = std::size_t{64} * 1024;
// Text this large gets pages of its own (allocate_text).
constexpr std::size_t large_text_size = std::size_t{256} * 1024;

// The advice that faults a mapping's pages in at once (Linux 5.14), by its
// number where the C library's headers are older than it.  An older kernel
// refuses it, and the pages fault in one by one.
#ifdef MADV_POPULATE_WRITE
constexpr int populate_write_advice = MADV_POPULATE_WRITE;
#else
constexpr int populate_write_advice = 23;
#endif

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

bool is_plain_c_locale(const char* locale) {
  return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

// Converts UTF-8 `text` to `codeset`, refusing anything the codeset can't
// represent exactly: a changed pass phrase is worse than none.
text convert_strictly(text& utf8, const char* codeset) {
  iconv_t converter = ::iconv_open(codeset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's own failure value
    fail(standard_output_name, std::string("no conversion from UTF-8 to ") + codeset);
  }
  text converted(utf8.size() + 16, '\0');
  std::size_t converted_size = 0;
  char* in = utf8.data();
  std::size_t in_left = utf8.size();
  bool done = false;
  while (!done) {
    // Once the input is used up, a call without input ends any shift state.
    const bool flushing = in_left == 0;
    char* out = converted.data() + converted_size;
    std::size_t out_left = converted.size() - converted_size;
    const std::size_t result = ::iconv(converter, flushing ? nullptr : &in, &in_left, &out, &out_left);
    converted_size = converted.size() - out_left;
    if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
      converted.resize(converted.size() * 2);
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

void fail(std::string_view object, std::string_view reason) {
  static_cast<void>(write_all(STDERR_FILENO, diagnostic::line(object, reason, "\n")));
  std::_Exit(diagnostic::exit_failed);
}

// A fresh page costs a fault when first touched, and for a large secret
// the faults cost more than everything else the program does: 65,536 for
// 256 MiB, several microseconds each, tens under some hypervisors.  So a
// large text gets a mapping of its own, advised to take huge pages, and
// faulted in at once rather than page by page.  Both are only advice: a
// kernel without them just carries on.
void* allocate_text(std::size_t size) {
  if (size < large_text_size) {
    return ::operator new(size);
  }
  void* const pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    throw std::bad_alloc();
  }
  static_cast<void>(::madvise(pages, size, MADV_HUGEPAGE));
  static_cast<void>(::madvise(pages, size, populate_write_advice));
  return pages;
}

void release_text(void* data, std::size_t size) noexcept {
  if (size < large_text_size) {
    ::operator delete(data);
  } else {
    ::munmap(data, size);
  }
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

text read_file(const native_path& path) {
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
  text content;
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

void convert_to_output_text(text& text) {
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

void write_standard_output(const text& bytes) {
  // A reader that has gone, or a file-size limit, must cost a diagnostic and
  // a failure status, not a silent death by signal.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // fails only for an invalid signal number
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  if (const int error = write_all(STDOUT_FILENO, bytes); error != 0) {
    fail_with_errno(standard_output_name, error);
  }
}

std::string display_path(const native_path& path) { return path; }

}  // namespace platform
