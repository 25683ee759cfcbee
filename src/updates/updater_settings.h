#pragma once
// The updater's fixed settings come with the shell configuration, as they are.

#include "config/shell_config.h"
