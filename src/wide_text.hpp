// UTF-16, the form of all text that Windows' own functions take and give,
// to and from UTF-8, the form of all text in this program.
#pragma once

#include <string>
#include <string_view>

namespace wide_text {

/// Puts `utf8` into `wide` as UTF-16.  Returns 0 (ERROR_SUCCESS), or the
/// Windows error that stopped it: ERROR_NO_UNICODE_TRANSLATION for bytes
/// that aren't UTF-8, ERROR_ARITHMETIC_OVERFLOW for more than INT_MAX bytes,
/// the most that the system converts at once.
unsigned long from_utf8(std::string_view utf8, std::wstring& wide);

/// Puts `wide`, UTF-16 as the system gives it, into `utf8` as UTF-8; an
/// unpaired surrogate becomes U+FFFD.  Returns 0 (ERROR_SUCCESS), or the
/// Windows error that stopped it: ERROR_ARITHMETIC_OVERFLOW for more than
/// INT_MAX units.
unsigned long to_utf8(std::wstring_view wide, std::string& utf8);

/// The system's own text for the Windows error `error`, in UTF-8, without
/// its line end; "error N" where the system has none.
std::string system_message(unsigned long error);

}  // namespace wide_text
