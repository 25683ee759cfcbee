#pragma once
// The running instance's side of the Unix-socket hand-over: it listens on the socket and
// reads its peers without ever blocking. Each connection is watched on GLib's default
// main context and read as its bytes arrive, many side by side, each within its own time
// and size bound, so stuck peers hold up neither the loop nor other launches.

#include <sys/un.h>

#include <filesystem>
#include <memory>

#include "platform/single_instance.h"
#include "support/result.h"

namespace kestrelon::platform {

class HandOverServer {
public:
    // Binds `address` (`path`, replacing whatever is there: it belongs to an instance that
    // no longer holds the claim) and hands every acknowledged message to `handler` on
    // the default main context, so on the UI thread once the loop runs.
    static Result<std::unique_ptr<HandOverServer>> listen(std::filesystem::path path, const sockaddr_un& address,
                                                          SecondLaunchHandler handler);
    // Stops listening and ends every peer.
    ~HandOverServer();
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

    // No later launch reaches this process any more: the socket's name goes, so nobody can
    // join the backlog; those already in it came while this was the running instance and
    // are still read, as are the peers being read.
    void stop_listening();

private:
    struct State;
    explicit HandOverServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kestrelon::platform
