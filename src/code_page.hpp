// Windows code pages: the legacy text encodings that Windows programs still
// read and write where the system's active code page is not UTF-8.
#pragma once

#include <string>

namespace code_page {

/// Converts valid UTF-8 `text`, in place, into code page `page`, refusing
/// any character that the code page can't represent exactly: no best-fit
/// look-alikes, no default character.  Returns 0 (ERROR_SUCCESS), or the
/// Windows error that stopped it, ERROR_NO_UNICODE_TRANSLATION for a
/// character without an exact form; `text` is then left as it was.
unsigned long convert_from_utf8(std::string& text, unsigned page);

}  // namespace code_page
