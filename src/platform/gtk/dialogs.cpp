// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<Dialogs> make_gtk_dialogs() { return nullptr; }
}  // namespace kestrelon::platform
