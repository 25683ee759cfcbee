// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<ProcessLauncher> make_posix_process_launcher() { return nullptr; }
}  // namespace kestrelon::platform
