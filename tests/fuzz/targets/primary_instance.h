/*
 * Starts a single-instance server in a fresh temporary folder and records what it is handed. The
 * acquire callback appends to a list that lives as long as the process, so a target must clear it
 * before each message it wants to judge.
 */
#pragma once
// One real primary instance in a private folder for the hand-over targets, created on
// first use and removed when the fuzzer ends, whichever way it ends.

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/posix/single_instance.h"
#include "reference_handover.h"

namespace fuzz {

struct PrimaryInstance {
    std::string folder;  // the socket is <folder>/fuzz.sock
    std::unique_ptr<kestrelon::platform::SingleInstance> instance;
    std::vector<Delivery> delivered;
};

inline PrimaryInstance& primary_instance() {
    // Held by a pointer that is never deleted, so the state pointer captured by the callback stays
    // valid even during exit.
    static PrimaryInstance* running = [] {
        auto* state = new PrimaryInstance;
        char pattern[] = "/tmp/kestrelon-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern) != nullptr, std::strerror(errno));
        state->folder = pattern;
        state->instance = kestrelon::platform::make_unix_socket_single_instance("fuzz", state->folder);
        auto role = state->instance->acquire({"/opt/kestrelon/kestrelon"},
                                             [state](std::vector<std::string> arguments, std::filesystem::path folder) {
                                                 state->delivered.push_back({std::move(arguments), folder.string()});
                                             });
        FUZZ_CHECK(role && *role == kestrelon::platform::SingleInstance::Role::primary,
                   role ? "" : role.error().text);
        // The atexit handler captures nothing and can only reach static storage. Registered after
        // this string is built, it runs before the string is destroyed.
        static std::string folder = state->folder;
        std::atexit([] {
            unlink((folder + "/fuzz.sock").c_str());
            unlink((folder + "/fuzz.lock").c_str());
            // rmdir removes only an empty folder, so both files go first.
            rmdir(folder.c_str());
        });
        return state;
    }();
    return *running;
}

}  // namespace fuzz
