#pragma once
// Pages of the shell's own origin made at run time, for telling the user something in the
// window when no other page can be shown.

#include <string>
#include <string_view>

namespace kestrelon {

// A page in the splash page's style that shows `message`: its first line as the main
// sentence, each further line below it in the smaller type. Like every page of the shell's
// origin it has no script, and it takes only the same-origin style sheet; the text is
// escaped, so it is shown as it is.
std::string shell_message_page(std::string_view message);

}  // namespace kestrelon
