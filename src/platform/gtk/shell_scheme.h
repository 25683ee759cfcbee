#pragma once
// The shell's own origin: a private URI scheme served from the embedded assets.

#include <webkit2/webkit2.h>

#include "platform/window_shell.h"

namespace kestrelon::platform {

inline constexpr const char* shell_scheme = "kestrelon-shell";

// Serves `shell_scheme` in `context` from `spec.resolve_asset`, every response carrying
// `spec.content_security_policy`. `spec` must outlive the context. UI thread only.
void register_shell_scheme(WebKitWebContext* context, const ShellContextSpec& spec);

}  // namespace kestrelon::platform
