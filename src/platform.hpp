// What the program needs of the operating system.  Each platform has its own
// implementation file (platform_posix.cpp, ...), chosen by the build.
//
// Every function here that can fail ends the program itself with
// exit_failed and a one-line diagnostic, so the caller's flow stays straight.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

/// Exit statuses.  Clients tell "no secret here" from a broken setup by them.
inline constexpr int exit_absent = 1;
inline constexpr int exit_failed = 2;

/// A path as the platform's file API takes it: bytes on POSIX, UTF-16 on
/// Windows.  No conversion ever touches it on the way to the system.
using native_path = std::filesystem::path::string_type;

/// The path of the file called `name` in the directory that holds the
/// running program's own executable (with links resolved where the platform
/// reports it that way).
native_path path_beside_executable(std::string_view name);

/// Whether anything exists at `path`, links followed: false when the path,
/// or a link's target, isn't there.  Every other error ends the program.
bool entry_exists(const native_path& path);

/// The whole content of the file at `path`, read to its end.
std::string read_file(const native_path& path);

/// Puts UTF-8 text with LF line ends into the form standard output takes as
/// text: the platform's line ends and its text encoding.  A character that
/// encoding can't represent ends the program, with nothing written.
void convert_to_output_text(std::string& text);

/// Writes all of `bytes` to standard output, resuming partial writes.
void write_standard_output(std::string_view bytes);

/// `path` as it should appear in a diagnostic (UTF-8).
std::string display_path(const native_path& path);

/// Writes "secret-askpass: <object>: <reason>" to standard error and ends the
/// program with exit_failed.  Neither may hold any of the secret's content.
[[noreturn]] void fail(std::string_view object, std::string_view reason);

}  // namespace platform
