// What the program needs of the operating system.  Each platform has its own
// implementation file (platform_posix.cpp, ...), chosen by the build.
//
// Every function here that can fail ends the program itself through fail,
// so the caller's flow stays straight.  Running out of memory is the
// exception: std::bad_alloc, or std::length_error for a size beyond what a
// string can hold, reaches the flow, which words it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

/// A path as the platform's file API takes it: bytes on POSIX, UTF-16 on
/// Windows.  No conversion ever touches it on the way to the system.
using native_path = std::filesystem::path::string_type;

/// Writes the diagnostic::line for `object` and `reason` to standard error,
/// as well as it can, and ends the program with diagnostic::exit_failed.
/// Neither `object` nor `reason` may hold any of the secret's content.
[[noreturn]] void fail(std::string_view object, std::string_view reason);

/// Memory for the secret's text: plain heap memory, or on POSIX, for a
/// large text, pages that fault in faster (see platform_posix.cpp).  Throws
/// std::bad_alloc.
void* allocate_text(std::size_t size);
void release_text(void* data, std::size_t size) noexcept;

/// The allocator of `text`.
template <typename T>
struct text_allocator {
  using value_type = T;
  text_allocator() = default;
  template <typename U>
  explicit text_allocator(const text_allocator<U>& /*other*/) {}
  T* allocate(std::size_t count) { return static_cast<T*>(allocate_text(count * sizeof(T))); }
  void deallocate(T* data, std::size_t count) noexcept { release_text(data, count * sizeof(T)); }
  friend bool operator==(const text_allocator& /*a*/, const text_allocator& /*b*/) { return true; }
};

/// The secret's text on its way from the file to standard output.
using text = std::basic_string<char, std::char_traits<char>, text_allocator<char>>;

/// The path of the file called `name` in the directory that holds the
/// running program's own executable (with links resolved where the platform
/// reports it that way).
native_path path_beside_executable(std::string_view name);

/// Whether anything exists at `path`, links followed: false when the path,
/// or a link's target, isn't there.  Every other error ends the program.
bool entry_exists(const native_path& path);

/// The whole content of the file at `path`, read to its end.
text read_file(const native_path& path);

/// Puts UTF-8 text with LF line ends into the form that standard output
/// takes as text: the platform's line ends, and on POSIX the locale's
/// encoding (Windows takes UTF-8 whatever its code page).  A character that
/// encoding can't represent ends the program, with nothing written.
void convert_to_output_text(text& text);

/// Writes all of `bytes` to standard output, resuming partial writes.
void write_standard_output(const text& bytes);

/// `path` as the user knows it, in UTF-8, for a diagnostic.
std::string display_path(const native_path& path);

}  // namespace platform
