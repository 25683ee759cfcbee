// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "config/shell_config.h"
namespace kestrelon {
const ShellConfig& shell_config() { static const ShellConfig config; return config; }
}  // namespace kestrelon
