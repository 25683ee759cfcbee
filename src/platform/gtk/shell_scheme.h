#pragma once
// The shell's own origin: a private URI scheme served from the embedded assets.

#include <webkit2/webkit2.h>

#include <string>

#include "platform/shell_origin.h"
#include "platform/window_shell.h"

namespace kestrelon::platform {

inline constexpr const char* shell_scheme = "kestrelon-shell";
static_assert(shell_origin.substr(0, shell_origin.find(':')) == shell_scheme,
              "the shell's origin must be on the scheme this shell serves");

// Where a view's own document (set_shell_page) is served at the shell's origin.
inline constexpr const char* shell_page_address = "kestrelon-shell://app/shell-page.html";

// From now on `view` alone is served `document` at shell_page_address, under the same
// policy as the embedded content. UI thread only.
void set_shell_page(WebKitWebView* view, const std::string& document);

// Serves `shell_scheme` in `context` from `description.resolve_asset`, every response carrying
// `description.content_security_policy`. `description` must outlive the context. UI thread only.
void register_shell_scheme(WebKitWebContext* context, const ShellContextSpec& description);

}  // namespace kestrelon::platform
