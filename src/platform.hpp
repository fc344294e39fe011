// What the program needs of the operating system.  Each platform has its own
// implementation file (platform_posix.cpp, ...), chosen by the build.
//
// Every function here that can fail ends the program itself through fail,
// so the caller's flow stays straight.  Running out of memory is the
// exception: std::bad_alloc, or std::length_error for a size beyond what a
// string can hold, reaches the flow, which words it with fail_plainly.
#pragma once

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

/// Ends the program as fail does, but writes `object` and `reason` as they
/// are and allocates nothing, for when memory has run out.  Both must be
/// printable ASCII.
[[noreturn]] void fail_plainly(std::string_view object, std::string_view reason) noexcept;

/// Sets the process up for the flow, before anything else: on POSIX a
/// write to a pipe without a reader, or past the file-size limit, must fail
/// with an error rather than end the program by a signal.
void start();

/// The path of the file called `name` in the directory that holds the
/// running program's own executable (with links resolved where the platform
/// reports it that way).  A path of the executable with no directory in it
/// ends the program: the working directory is never the place.
///
/// A failure here names what failed, so the word differs by platform: on
/// POSIX "/proc/self/exe", a path a user can look at and whose absence (no
/// /proc mounted) explains the error; on Windows "own path", as the loader
/// gives the module's name with no path to look at.
native_path path_beside_executable(std::string_view name);

/// Whether anything exists at `path`, links followed: false when the path,
/// or a link's target, isn't there.  Every other error ends the program.
bool entry_exists(const native_path& path);

/// The whole content of the file at `path`, read to its end.
std::string read_file(const native_path& path);

/// Puts UTF-8 text with LF line ends into the form that standard output
/// takes as text: the platform's line ends, and on POSIX the locale's
/// encoding (Windows takes UTF-8 whatever its code page).  A character that
/// encoding can't represent ends the program, with nothing written.
void convert_to_output_text(std::string& text);

/// Writes all of `text` to standard output, resuming partial writes; on
/// POSIX then closes it, so that an error that shows only then (on NFS,
/// past a quota) is still reported.  A console on Windows takes the text as
/// UTF-16, not bytes.
void write_standard_output(std::string_view text);

/// `path` as the user knows it, in UTF-8, for a diagnostic.
std::string display_path(const native_path& path);

}  // namespace platform
