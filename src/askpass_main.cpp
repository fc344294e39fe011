// The askpass responder: answers a pass-phrase request with the text of the
// secret file beside the executable, without asking anyone.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "diagnostic.hpp"
#include "platform.hpp"
#include "utf8_text.hpp"

namespace askpass_main {
namespace {

constexpr std::string_view secret_file_name = "ssh_askpass.secret";

// Why the text is refused, with a way out where the cause is plain: Windows
// PowerShell 5.1 writes UTF-16 with a byte-order mark unless told otherwise.
std::string invalid_utf8_reason(std::string_view text, std::size_t invalid_at) {
  std::string reason = "not valid UTF-8 at byte offset " + std::to_string(invalid_at);
  const bool utf16_mark =
      text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
  if (utf16_mark) {
    reason += " (the file is UTF-16: save it as UTF-8)";
  }
  return reason;
}

}  // namespace

/// Answers from the secret file, or ends the program with exit_absent when
/// there is none.  Arguments, standard input and the environment play no
/// part (the locale aside, which sets the output encoding).  Running out of
/// memory throws.
void main() {
  const platform::native_path secret_path = platform::path_beside_executable(secret_file_name);
  if (!platform::entry_exists(secret_path)) {
    std::exit(diagnostic::exit_absent);
  }
  std::string text = platform::read_file(secret_path);
  if (const auto invalid_at = utf8_text::find_invalid_utf8(text)) {
    platform::fail(platform::display_path(secret_path), invalid_utf8_reason(text, *invalid_at));
  }
  text.resize(utf8_text::unify_line_ends(text.data(), text.size()));
  platform::convert_to_output_text(text);
  platform::write_standard_output(text);
}

}  // namespace askpass_main

int main() {
  platform::start();
  // Memory can run out at any step.  The words for it need none: they name
  // the secret's file, not its path, and go out as they are.
  try {
    askpass_main::main();
  } catch (const std::bad_alloc&) {
    platform::fail_plainly(askpass_main::secret_file_name, std::strerror(ENOMEM));
  } catch (const std::length_error&) {
    // A size beyond what a string can hold, as a sparse file may claim.
    platform::fail_plainly(askpass_main::secret_file_name, std::strerror(EFBIG));
  }
  return 0;
}
