// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<SingleInstance> make_posix_single_instance() { return nullptr; }
}  // namespace kestrelon::platform
