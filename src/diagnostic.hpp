// How the program words a failure: one line for standard error,
// "secret-askpass: <object>: <reason>", and a status that tells a client
// "no secret here" from a broken setup.  Pure text, so that it is tested and
// fuzzed alone; platform::fail writes the line and ends the program.
#pragma once

#include <string>
#include <string_view>

namespace diagnostic {

/// The name that every diagnostic starts with.
inline constexpr std::string_view program_name = "secret-askpass";

/// Exit statuses.
inline constexpr int exit_absent = 1;
inline constexpr int exit_failed = 2;

/// `bytes` with every control character (C0, DEL, C1) and every byte that
/// isn't part of well-formed UTF-8 written as \xHH, so that the result is one
/// line of valid UTF-8 that can't drive a terminal.  A backslash before an
/// "x" becomes \x5C, so the form reads back one way only; any other
/// backslash, as in a Windows path, stays as it is.
std::string escaped(std::string_view bytes);

/// The whole diagnostic, object and reason escaped, ended by `line_end`.
std::string line(std::string_view object, std::string_view reason, std::string_view line_end);

}  // namespace diagnostic
