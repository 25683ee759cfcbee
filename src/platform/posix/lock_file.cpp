// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<LockFiles> make_posix_lock_files() { return nullptr; }
}  // namespace kestrelon::platform
