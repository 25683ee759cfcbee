#pragma once
// The facilities' scripts that the window shells place in every page, after the bridge
// and before the page's own scripts: the same text on every platform, written against
// `window.kestrelon.invoke` alone.

#include <span>
#include <string_view>

namespace kestrelon {

// The dialog facility's script: `alert` and `confirm` become the bridge calls
// "dialog.message" and "dialog.confirm" ({ message }), each returning the call's
// promise; no native box is shown by them. `print` does nothing.
extern const std::string_view dialog_page_script;

// The opener facility's script: a primary-button click on an http, https, mailto or tel
// link that opens a new window (target, or the document's base target, "_blank") or is
// made with Ctrl or Shift held becomes the bridge call "opener.open_url" ({ url }), and
// the click's own navigation is cancelled, before the page's own handlers see the click.
extern const std::string_view opener_page_script;

// Both, in the order they are placed.
std::span<const std::string_view> page_scripts();

}  // namespace kestrelon
