// The running instance's side of the single-instance hand-over: arbitrary bytes sent
// by a later "launch" over the instance's real Unix-domain socket.
//
// This drives the whole path (the decoder alone, under reads of every size, is the
// hand_over_message target): one primary instance in a private folder, one connection
// per input, and GLib's default main context run until the connection is served.
//
// Checked against a plain decoder (reference_handover.h: a 4-byte big-endian length of
// 1 to 64 KiB, then that many bytes of UTF-8 JSON: an object with "args", an array of
// strings, and "cwd", a string): the handler runs exactly for the messages the
// reference decodes, with the same arguments and folder, and only those are answered
// with the acknowledgement byte. The size bound is checked once at its edge.

#include <glib.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "primary_instance.h"
#include "reference_handover.h"

using namespace kestrelon;

namespace {

using fuzz::Delivery;
using fuzz::reference_decode;
using Instance = fuzz::PrimaryInstance;

Instance& primary() { return fuzz::primary_instance(); }

// Sends `bytes` as a later launch would and returns whether the instance acknowledged.
bool send_to_instance(Instance& state, std::string_view bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0, std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = state.folder + "/fuzz.sock";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    FUZZ_CHECK(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, std::strerror(errno));
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // The instance may refuse early (a bad length) and close while we still write.
        if (sent <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    shutdown(fd, SHUT_WR);

    // Let the instance's main context take the connection; its reply (or its close)
    // must follow at once, since everything was sent and the write side is shut.
    // Both a number of turns and a time, so a machine too busy to schedule us for a
    // while is not taken for an instance that ignores a connection.
    // A signal (libFuzzer's own timers among them) may interrupt a look: it is not an
    // answer, so the look is made again.
    pollfd answer{fd, POLLIN, 0};
    auto answered = [&answer] {
        int ready;
        while ((ready = poll(&answer, 1, 0)) < 0 && errno == EINTR) {
        }
        return ready > 0;
    };
    auto start = std::chrono::steady_clock::now();
    long turns = 0, dispatched = 0;
    while (!answered() && (turns < 10000 || std::chrono::steady_clock::now() - start < std::chrono::seconds(5))) {
        ++turns;
        if (g_main_context_iteration(nullptr, FALSE)) ++dispatched;
        else if (turns > 100) poll(&answer, 1, 1);
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    FUZZ_CHECK(answered(), "the instance neither answered nor closed the connection: " +
                                             std::to_string(turns) + " loop turns, " + std::to_string(dispatched) +
                                             " dispatching, " + std::to_string(waited.count()) + " ms");
    char reply = 0;
    ssize_t got = recv(fd, &reply, 1, 0);
    close(fd);
    return got == 1 && reply == 1;
}

void check_one(Instance& state, std::string_view bytes) {
    state.delivered.clear();
    bool acknowledged = send_to_instance(state, bytes);
    auto expected = reference_decode(bytes);
    FUZZ_CHECK(acknowledged == expected.has_value(),
               std::string(acknowledged ? "acknowledged" : "refused") + ": " + fuzz::show(bytes));
    FUZZ_CHECK(state.delivered.size() == (expected ? 1u : 0u), fuzz::show(bytes));
    if (expected) {
        FUZZ_CHECK(state.delivered[0].arguments == expected->arguments &&
                       state.delivered[0].directory == expected->directory,
                   fuzz::show(bytes));
    }
}

std::string frame(std::size_t declared, std::string payload) {
    std::string out = {static_cast<char>(declared >> 24), static_cast<char>(declared >> 16),
                       static_cast<char>(declared >> 8), static_cast<char>(declared)};
    return out + payload;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Instance& state = primary();
    // The size bound at its edge: a 64 KiB message is taken, one byte more is not.
    std::string json = R"({"args":["/opt/kestrelon/kestrelon","--check-update"],"cwd":"/"})";
    std::string largest = json + std::string(64 * 1024 - json.size(), ' ');
    check_one(state, frame(largest.size(), largest));
    FUZZ_CHECK(state.delivered.size() == 1, "the largest message was refused");
    check_one(state, frame(largest.size() + 1, largest + " "));
    FUZZ_CHECK(state.delivered.empty(), "a message over the bound was taken");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_one(primary(), std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
