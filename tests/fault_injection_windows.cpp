// Faults that Windows can show and Wine can't be made to, for a build of the
// program that the Windows suite alone runs: its link routes the system
// calls below through these functions (ld's --wrap on their import entries),
// and SECRET_ASKPASS_FAULT names the fault.
//   own_path_without_directory: the program's own path reads as a bare file
//     name;
//   secret_path_not_found: the secret's path names a directory that isn't
//     there (ERROR_PATH_NOT_FOUND), as for a link whose target's directory
//     is gone, which Wine reports as a file not found.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

bool injecting(std::string_view fault) {
  const char* chosen = std::getenv("SECRET_ASKPASS_FAULT");
  return chosen != nullptr && fault == chosen;
}

using GetModuleFileNameWFunction = DWORD WINAPI(HMODULE, LPWSTR, DWORD);
using CreateFileWFunction = HANDLE WINAPI(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

}  // namespace

// The import entries' own names, as the linker gives them.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" {
extern GetModuleFileNameWFunction* __real___imp_GetModuleFileNameW;
extern CreateFileWFunction* __real___imp_CreateFileW;
}

namespace {

DWORD WINAPI get_module_file_name(HMODULE module, LPWSTR buffer, DWORD size) {
  if (injecting("own_path_without_directory")) {
    constexpr std::wstring_view bare = L"secret-askpass.exe";
    const auto length = static_cast<DWORD>(std::min<std::size_t>(size - 1, bare.size()));
    std::copy_n(bare.begin(), length, buffer);
    buffer[length] = L'\0';
    return length;
  }
  return __real___imp_GetModuleFileNameW(module, buffer, size);
}

HANDLE WINAPI create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE template_file) {
  if (injecting("secret_path_not_found") && std::wstring_view(name).ends_with(L"\\ssh_askpass.secret")) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return __real___imp_CreateFileW(name, access, share, security, disposition, flags, template_file);
}

}  // namespace

extern "C" {
GetModuleFileNameWFunction* __wrap___imp_GetModuleFileNameW = &get_module_file_name;
CreateFileWFunction* __wrap___imp_CreateFileW = &create_file;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
