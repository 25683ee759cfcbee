#pragma once
// The shell's own origin: a private URI scheme served from the embedded assets.

#include <webkit2/webkit2.h>

#include "platform/shell_origin.h"
#include "platform/window_shell.h"

namespace kestrelon::platform {

inline constexpr const char* shell_scheme = "kestrelon-shell";
static_assert(shell_origin.substr(0, shell_origin.find(':')) == shell_scheme,
              "the shell's origin must be on the scheme this shell serves");

// Serves `shell_scheme` in `context` from `description.resolve_asset`, every response carrying
// `description.content_security_policy`. `description` must outlive the context. UI thread only.
void register_shell_scheme(WebKitWebContext* context, const ShellContextSpec& description);

}  // namespace kestrelon::platform
