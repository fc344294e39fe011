/*
 * Adds and removes the prefix that lifts the Windows path length limit, by comparing and replacing
 * the start of the text alone.
 */
#include "long_path.hpp"

namespace long_path {
namespace {

constexpr std::size_t max_path = 260;
constexpr std::wstring_view unlimited = LR"(\\?\)";
constexpr std::wstring_view unlimited_unc = LR"(\\?\UNC\)";
constexpr std::wstring_view device = LR"(\\.\)";
constexpr std::wstring_view unc = LR"(\\)";

}  // namespace

std::wstring without_length_limit(std::wstring path) {
  if (path.size() < max_path || path.starts_with(unlimited) || path.starts_with(device)) {
    return path;
  }
  // Device forms start with these two backslashes too, so they must have returned already.
  if (path.starts_with(unc)) {
    return std::wstring(unlimited_unc) + path.substr(unc.size());
  }
  return std::wstring(unlimited) + path;
}

std::wstring as_written(std::wstring_view path) {
  // This prefix begins with `unlimited`, so testing that first would leave `UNC\` in the result.
  if (path.starts_with(unlimited_unc)) {
    return std::wstring(unc) + std::wstring(path.substr(unlimited_unc.size()));
  }
  if (path.starts_with(unlimited)) {
    return std::wstring(path.substr(unlimited.size()));
  }
  return std::wstring(path);
}

}  // namespace long_path
