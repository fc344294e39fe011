// The askpass responder: answers a pass-phrase request with the text of the
// secret file beside the executable, without asking anyone.
#include <cstdlib>
#include <string>

#include "platform.hpp"
#include "secret_text.hpp"

namespace askpass_main {
namespace {

constexpr std::string_view secret_file_name = "ssh_askpass.secret";

}  // namespace

/// Answers from the secret file, or ends the program with exit_absent when
/// there is none.  Arguments, standard input and the environment play no
/// part (the locale aside, which sets the output encoding).
void main() {
  const platform::native_path secret_path = platform::path_beside_executable(secret_file_name);
  if (!platform::entry_exists(secret_path)) {
    std::exit(platform::exit_absent);
  }
  std::string text = platform::read_file(secret_path);
  if (const auto invalid_at = secret_text::find_invalid_utf8(text)) {
    platform::fail(platform::display_path(secret_path),
                   "not valid UTF-8 at byte offset " + std::to_string(*invalid_at));
  }
  text.resize(secret_text::unify_line_ends(text.data(), text.size()));
  platform::convert_to_output_text(text);
  platform::write_standard_output(text);
}

}  // namespace askpass_main

int main() {
  askpass_main::main();
  return 0;
}
