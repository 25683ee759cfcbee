#pragma once
// The later launch's quick way out: when an instance is already listening, hand the
// arguments over and end, before GTK, WebKit or the C++ runtime is loaded. Anything out
// of the ordinary (no listener yet, arguments that are not UTF-8, a folder that is not
// private) is left to the full single-instance facility, which knows every case.
//
// No allocation, no exceptions, no C++ runtime: the launcher is linked without it.

#include <cstddef>

namespace kestrelon::platform {

enum class QuickHandover {
    handed_over,  // acknowledged by the running instance
    refused,      // sent, but not acknowledged: the launch may or may not have been seen
    not_taken,    // nothing sent; the full facility decides
};

// Uses $XDG_RUNTIME_DIR (or the private /tmp/kestrelon-<uid>) and the current folder.
QuickHandover try_quick_handover(int argc, const char* const* argv);

// Sends all of `data` on a connected socket (no SIGPIPE); false when the peer is gone.
bool send_fully(int fd, const char* data, std::size_t size);

// The same with the socket's folder and the working directory given.
QuickHandover quick_handover_to(const char* folder, const char* name, int argc, const char* const* argv,
                                const char* working_directory);

}  // namespace kestrelon::platform
