// The one way the program ends on a failure, for the flow and the platform
// code alike.
#include <cstdlib>

#include "diagnostic.hpp"
#include "platform.hpp"

namespace diagnostic {

void fail(std::string_view object, std::string_view reason) {
  platform::write_standard_error(line(object, reason, platform::line_end));
  std::_Exit(exit_failed);
}

}  // namespace diagnostic
