// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<WindowShell> make_gtk_window_shell() { return nullptr; }
}  // namespace kestrelon::platform
