#pragma once
// One instance per user over a Unix-domain socket, guarded by flock.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/hand_over_frame.h"
#include "platform/single_instance.h"
#include "support/result.h"

namespace kestrelon::platform {

// `name` names the socket ("<name>.sock") and its lock ("<name>.lock") in `folder`, or
// in the per-user runtime folder when `folder` is empty. Accepted hand-overs are
// delivered from GLib's default main context, so on the UI thread once the loop runs.
// A later launch's whole hand-over ends within `wait`.
std::unique_ptr<SingleInstance> make_unix_socket_single_instance(
    std::string name, std::filesystem::path folder = {},
    std::chrono::milliseconds wait = std::chrono::milliseconds(hand_over_wait_milliseconds));

// $XDG_RUNTIME_DIR when it is a folder of this user with mode 0700, otherwise a 0700
// folder /tmp/kestrelon-<uid> that must be ours and no link.
Result<std::filesystem::path> runtime_folder();

// Checks (creating it when missing) that `folder` is a real directory owned by the
// calling user with no access for anyone else.
Result<std::filesystem::path> private_folder(const std::filesystem::path& folder);

}  // namespace kestrelon::platform
