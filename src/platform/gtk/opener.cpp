// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<Opener> make_gio_opener() { return nullptr; }
}  // namespace kestrelon::platform
