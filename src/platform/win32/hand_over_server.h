#pragma once
// The running instance's side of the Windows hand-over: a thread of its own serving a
// pool of overlapped pipe instances, each reading its own peer within a time and size
// bound, so a peer that connects and writes nothing holds up nobody.

#include <windows.h>

#include <memory>
#include <string>

#include "platform/single_instance.h"
#include "support/result.h"

namespace kestrelon::platform::win32 {

class HandOverServer {
public:
    // Serves `pipe_name`, each instance made with `descriptor` (which must outlive the
    // server), and hands every acknowledged message to `handler` on the server's thread.
    // It takes `claim`, the mutex that makes this the running instance, and closes it when
    // the claim is given up (or at once, when the server cannot start).
    static Result<std::unique_ptr<HandOverServer>> start(std::wstring pipe_name, PSECURITY_DESCRIPTOR descriptor,
                                                         HANDLE claim, SecondLaunchHandler handler);
    // Ends the thread and closes every instance.
    ~HandOverServer();
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

    // Gives up the claim: the listening instances close first, so that no later launch
    // reaches this process, then the mutex, so that the next launch becomes the running
    // instance. Peers being read are still served. Waits for that at most 2 s.
    void release();

private:
    struct State;
    explicit HandOverServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kestrelon::platform::win32
