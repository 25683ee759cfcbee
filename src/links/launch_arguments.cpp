// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "links/launch_arguments.h"
namespace kestrelon {
bool is_install_link(std::string_view) { return false; }
void handle_launch_arguments(App&, const std::vector<std::string>&) {}
}  // namespace kestrelon
