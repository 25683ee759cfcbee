// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<KnownFolders> make_xdg_known_folders() { return nullptr; }
}  // namespace kestrelon::platform
