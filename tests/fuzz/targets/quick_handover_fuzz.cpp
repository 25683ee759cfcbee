// The launcher's quick hand-over: the message writer in its strict mode, and the socket
// transport, without the C++ runtime, must say exactly what the running instance's
// decoder reads back.
//
// The input is an argument vector and a working folder, cut at NUL bytes (the last
// piece is the folder). Sent through quick_handover_to to a real primary instance in a
// private folder: when every piece is UTF-8 (by a plain code-point decoder) it must be
// acknowledged and delivered unchanged; otherwise nothing may be sent at all.

#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "platform/posix/hand_over_client.h"
#include "primary_instance.h"
#include "reference_utf8.h"

using namespace kestrelon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = input.find('\0', start);
        pieces.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string directory = pieces.back();
    pieces.pop_back();
    bool valid = fuzz::reference_utf8(directory);
    for (const std::string& piece : pieces) valid = valid && fuzz::reference_utf8(piece);

    fuzz::PrimaryInstance& state = fuzz::primary_instance();
    state.delivered.clear();
    std::vector<const char*> argv;
    for (const std::string& piece : pieces) argv.push_back(piece.c_str());
    // The instance answers from the main context, so the launch runs beside it.
    std::atomic<bool> finished{false};
    platform::QuickHandover outcome = platform::QuickHandover::not_taken;
    std::thread launch([&] {
        outcome = platform::quick_handover_to(state.folder.c_str(), "fuzz", static_cast<int>(argv.size()), argv.data(),
                                              directory.c_str());
        finished = true;
    });
    while (!finished.load()) g_main_context_iteration(nullptr, FALSE);
    launch.join();
    // A message wrongly sent would have been served by now or by the next turn.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    if (valid) {
        FUZZ_CHECK(outcome == platform::QuickHandover::handed_over, "not handed over: " + fuzz::show(input));
        FUZZ_CHECK(state.delivered.size() == 1 && state.delivered[0].arguments == pieces &&
                       state.delivered[0].directory == directory,
                   "delivered differently: " + fuzz::show(input));
    } else {
        FUZZ_CHECK(outcome == platform::QuickHandover::not_taken, "sent although not UTF-8: " + fuzz::show(input));
        FUZZ_CHECK(state.delivered.empty(), "delivered although not UTF-8: " + fuzz::show(input));
    }
    return 0;
}
