// Windows text in and out of UTF-8: the code pages, the legacy encodings
// that Windows programs still read and write where the system's active code
// page is not UTF-8, and the system's own UTF-16 messages.
#pragma once

#include <string>
#include <string_view>

namespace code_page {

/// Converts valid UTF-8 `text`, in place, into the ANSI code page `page`
/// (the kind that GetACP returns), refusing any character that the code
/// page can't represent exactly: no best-fit look-alikes, no default
/// character.  Returns 0 (ERROR_SUCCESS), or the Windows error that stopped
/// it, ERROR_NO_UNICODE_TRANSLATION for a character without an exact form;
/// `text` is then left as it was.  Code pages that take no such strictness,
/// as GB18030, UTF-7 and the ISO-2022 ones, are refused with an error.
unsigned long convert_from_utf8(std::string& text, unsigned page);

/// `wide`, UTF-16 as the system gives it, in UTF-8; an unpaired surrogate
/// becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

/// The system's own text for the Windows error `error`, in UTF-8, without
/// its line end.
std::string system_message(unsigned long error);

}  // namespace code_page
