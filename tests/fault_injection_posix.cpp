// A library to preload into the program, which makes the system fail where
// a test can't make the real one fail: SECRET_ASKPASS_FAULT names the fault.
//   close_standard_output: closing standard output reports EIO, as NFS or
//     a full quota may report a write that failed earlier;
//   own_path_without_directory: /proc/self/exe reads as a bare file name;
//   inexact_conversion: every conversion from UTF-8 is one that writes each
//     character beyond ASCII as the three bytes "<?>" and counts it as
//     inexact, and that runs out of room as iconv does;
//   read_interrupted: the first read, and every second one after it, fails
//     with EINTR before reading anything, as when a signal comes while it
//     waits;
//   locale_name_kept: the C locale asked for as "POSIX" keeps that name,
//     as a C library may, where glibc's setlocale names it "C";
//   out_of_memory: the first request to operator new for 1 MiB or more
//     fails, and so does every one after it, as when memory has run out.
//     Only a program that takes operator new from the shared C++ library
//     meets it.
#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

bool injecting(std::string_view fault) {
  const char* chosen = std::getenv("SECRET_ASKPASS_FAULT");
  return chosen != nullptr && fault == chosen;
}

// The function that `name` would be without this library.
template <typename Function>
Function* next_definition(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// The one converter this library makes, told apart by its address.
char inexact_converter;
iconv_t inexact_handle() { return static_cast<iconv_t>(&inexact_converter); }

// The length of the UTF-8 sequence that `lead` starts, in valid UTF-8.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80U) {
    return 1;
  }
  if (lead < 0xE0U) {
    return 2;
  }
  return lead < 0xF0U ? 3 : 4;
}

std::size_t convert_inexactly(char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
  std::size_t inexact = 0;
  while (*in_left > 0) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(**in));
    const std::string_view written = length == 1 ? std::string_view(*in, 1) : std::string_view("<?>");
    if (*out_left < written.size()) {
      errno = E2BIG;
      return static_cast<std::size_t>(-1);
    }
    std::memcpy(*out, written.data(), written.size());
    *out += written.size();
    *out_left -= written.size();
    *in += length;
    *in_left -= length;
    inexact += length == 1 ? 0 : 1;
  }
  return inexact;
}

}  // namespace

// The C library's headers name the parameters with reserved names, which
// these definitions don't take.
extern "C" {

int close(int fd) {
  const int result = next_definition<int(int)>("close")(fd);
  if (fd == STDOUT_FILENO && result == 0 && injecting("close_standard_output")) {
    errno = EIO;
    return -1;
  }
  return result;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the header names are reserved
ssize_t readlink(const char* path, char* buffer, std::size_t size) {
  if (std::strcmp(path, "/proc/self/exe") == 0 && injecting("own_path_without_directory")) {
    constexpr std::string_view bare = "secret-askpass";
    const std::size_t length = std::min(size, bare.size());
    std::memcpy(buffer, bare.data(), length);
    return static_cast<ssize_t>(length);
  }
  return next_definition<ssize_t(const char*, char*, std::size_t)>("readlink")(path, buffer, size);
}

// The form that a build with _FORTIFY_SOURCE calls.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's own name
ssize_t __readlink_chk(const char* path, char* buffer, std::size_t size, std::size_t /*buffer_size*/) {
  return readlink(path, buffer, size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the header names are reserved
ssize_t read(int fd, void* buffer, std::size_t size) {
  static bool interrupt_next = true;
  if (injecting("read_interrupted")) {
    interrupt_next = !interrupt_next;
    if (!interrupt_next) {
      errno = EINTR;
      return -1;
    }
  }
  return next_definition<ssize_t(int, void*, std::size_t)>("read")(fd, buffer, size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the header names are reserved
char* setlocale(int category, const char* locale) {
  char* const name = next_definition<char*(int, const char*)>("setlocale")(category, locale);
  const char* const asked = std::getenv("LC_ALL");
  if (injecting("locale_name_kept") && name != nullptr && std::strcmp(name, "C") == 0 && asked != nullptr &&
      std::strcmp(asked, "POSIX") == 0) {
    static std::string posix = "POSIX";
    return posix.data();
  }
  return name;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the header names are reserved
iconv_t iconv_open(const char* to, const char* from) {
  if (injecting("inexact_conversion")) {
    return inexact_handle();
  }
  return next_definition<iconv_t(const char*, const char*)>("iconv_open")(to, from);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the header names are reserved
std::size_t iconv(iconv_t converter, char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
  if (converter != inexact_handle()) {
    return next_definition<std::size_t(iconv_t, char**, std::size_t*, char**, std::size_t*)>("iconv")(
        converter, in, in_left, out, out_left);
  }
  if (in == nullptr || *in == nullptr) {
    return 0;  // no shift state to end
  }
  return convert_inexactly(in, in_left, out, out_left);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the header names are reserved
int iconv_close(iconv_t converter) {
  if (converter == inexact_handle()) {
    return 0;
  }
  return next_definition<int(iconv_t)>("iconv_close")(converter);
}

}  // extern "C"

// What it doesn't refuse comes from the next definition, and goes back to the
// matching operator delete there.
// NOLINTNEXTLINE(misc-new-delete-overloads,cert-dcl54-cpp)
void* operator new(std::size_t size) {
  static bool exhausted = false;
  if (injecting("out_of_memory") && (exhausted || size >= (std::size_t{1} << 20U))) {
    exhausted = true;
    throw std::bad_alloc();
  }
  // The name of operator new(std::size_t) in the C++ ABI.
  return next_definition<void*(std::size_t)>("_Znwm")(size);
}
