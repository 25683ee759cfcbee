// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<Autostart> make_xdg_autostart(std::vector<std::string>) { return nullptr; }
}  // namespace kestrelon::platform
