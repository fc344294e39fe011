// Windows paths of MAX_PATH (260) characters or more open only in the form
// that skips the old length limit, whatever the system's long-path setting.
// Pure functions on the path's text, so that every build tests them.
#pragma once

#include <string>
#include <string_view>

namespace long_path {

/// `path` in the form that opens whatever its length: "\\?\" before a drive
/// path, "\\?\UNC\" in place of the "\\" of a UNC path.  A path shorter than
/// MAX_PATH, or one already in a device form ("\\?\", "\\.\"), stays as it
/// is.
std::wstring without_length_limit(std::wstring path);

/// `path` as the user knows it: the prefix of without_length_limit taken
/// off again.
std::wstring as_written(std::wstring_view path);

}  // namespace long_path
