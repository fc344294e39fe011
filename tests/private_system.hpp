// The server tests change the system: they add accounts and sudo rules and
// start servers.  tests/in_private_system runs them in namespaces of their
// own, over private copies of all they change, so that nothing they do
// outlives them, however they end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support.hpp"

namespace private_system {

/// The script that runs a program in a private system.
inline const std::string runner = SECRET_ASKPASS_SOURCE_DIR "/tests/in_private_system";

/// Whether this process runs in a private system (the script says so).
inline bool inside() { return std::getenv("SECRET_ASKPASS_PRIVATE_SYSTEM") != nullptr; }

/// Why a private system can't be had here, or nothing when it can: the
/// namespaces and the mounts take root, and a container may refuse them.
inline std::optional<std::string> missing() {
  if (::geteuid() != 0) {
    return "accounts, sudo rules and servers that log users in take root, in namespaces of their own";
  }
  return support::missing_capability({"unshare", "--mount", "--pid", "--fork", "--mount-proc", "true"});
}

}  // namespace private_system
