#pragma once
// How the engine is run, written once for every program that runs it: the desktop start
// and the installer modes' "remove-suite", in the core and in the Linux launcher, which
// runs the installer modes before any C++ runtime is loaded. Constants and a plain
// function only: nothing here allocates or calls a library.
//
// The engine is `engine/node` (engine\node.exe) running "desktop/engine.mjs", in the
// engine folder, with the shell's environment minus NODE_PATH and NODE_OPTIONS and with
// the built-in desktop profile in KESTRELON_DESKTOP_PROFILE.

#include <cstddef>
#include <string_view>

#include "engine/engine_settings.h"  // generated: the desktop profile
#include "platform/system_traits.h"

namespace kestrelon::engine_invocation {

inline constexpr char folder[] = "engine";
inline constexpr std::string_view program = platform::node_program;
inline constexpr char script[] = "desktop/engine.mjs";
inline constexpr char remove_suite_argument[] = "remove-suite";
inline constexpr char profile_variable[] = "KESTRELON_DESKTOP_PROFILE";
inline constexpr const char (&profile)[sizeof engine_settings::desktop_profile] = engine_settings::desktop_profile;

// Whether the shell's environment variable named `name` reaches the engine. The user's
// Node settings could load foreign code into it or change how it runs, and the profile
// is always the shell's own. Windows compares the names without regard to case.
constexpr bool passes_to_engine(std::string_view name) {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (platform::environment_names_ignore_case) {
                if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
                if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            }
            if (x != y) return false;
        }
        return true;
    };
    return !same(name, "NODE_PATH") && !same(name, "NODE_OPTIONS") && !same(name, profile_variable);
}

}  // namespace kestrelon::engine_invocation
