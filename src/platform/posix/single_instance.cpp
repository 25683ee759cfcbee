// The claim: the flock on the lock file beside the socket decides who is running, so a
// socket left behind by a killed instance is simply replaced. The running instance
// listens on the socket (hand_over_server.cpp); a later launch connects, sends its
// argument vector and working directory as one message and waits for a one-byte
// acknowledgement (hand_over_client.cpp).

#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hand_over_message.h"
#include "platform/single_instance_meeting.h"
#include "platform/posix/hand_over_client.h"
#include "platform/posix/hand_over_server.h"
#include "platform/posix/linux_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

// Between attempts of a later launch while the running instance is not listening.
constexpr auto retry_pause = std::chrono::milliseconds(50);

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return fail("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

class UnixSocketSingleInstance final : public SingleInstanceMeeting {
public:
    UnixSocketSingleInstance(std::string name, std::filesystem::path folder, std::chrono::milliseconds wait)
        : name_(std::move(name)), folder_(std::move(folder)), wait_(wait) {}

    ~UnixSocketSingleInstance() override {
        server_.reset();
        if (lock_ >= 0) close(lock_);
    }

    Result<> prepare() override {
        if (prepared_) return {};
        if (folder_.empty()) {
            auto runtime = runtime_folder();
            if (!runtime) return fail(runtime.error());
            folder_ = *runtime;
        }
        socket_path_ = folder_ / (name_ + ".sock");
        lock_path_ = folder_ / (name_ + ".lock");
        auto address = socket_address(socket_path_);
        if (!address) return fail(address.error());
        address_ = *address;
        // The claim's lock is part of where launches meet: one that cannot be opened (a
        // link planted in its place, say) leaves this launch unable to tell whether
        // another instance runs, as a refused folder does.
        int lock = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) return fail(last_os_error());
        close(lock);
        prepared_ = true;
        return {};
    }

    void release() override {
        if (!server_ || lock_ < 0) return;
        // Only once no later launch can reach this process is the lock let go: the next
        // holder binds its own socket under the same name.
        server_->stop_listening();
        close(lock_);
        lock_ = -1;
    }

private:
    Result<Meeting> meet(const std::vector<std::string>& arguments, SecondLaunchHandler* handler) override {
        if (auto prepared = prepare(); !prepared) return fail(prepared.error());
        std::optional<std::string> message;  // made once another instance holds the claim

        // The running instance may hold the lock but not listen yet, or be gone (or have
        // given up its claim) by the time this launch connects: until the deadline, each
        // round tries the lock again, then the socket.
        long long deadline = monotonic_milliseconds() + wait_.count();
        Error last{"the running instance could not be reached"};
        for (;;) {
            int lock = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lock < 0) return fail(last_os_error());
            if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
                if (handler == nullptr) {  // only looked at: the lock goes at once, nobody listens
                    close(lock);
                    return Meeting::nobody_running;
                }
                lock_ = lock;
                auto server = HandOverServer::listen(socket_path_, address_, std::move(*handler));
                if (!server) return fail(server.error());
                server_ = std::move(*server);
                return Meeting::claimed;
            }
            int error = errno;
            close(lock);
            if (error != EWOULDBLOCK) return fail(os_error(error));
            if (!message) {
                // Arguments that are not UTF-8 cannot be carried; their bad bytes become U+FFFD.
                std::error_code ignored;
                auto encoded = encode_hand_over(arguments, std::filesystem::current_path(ignored).string());
                if (!encoded) return fail(encoded.error());
                message = std::move(*encoded);
            }

            HandoverOutcome outcome = send_handover(address_, message->data(), message->size(), deadline);
            switch (outcome.attempt) {
            case HandoverAttempt::acknowledged:
                return Meeting::handed_over;
            case HandoverAttempt::unanswered:
                return fail(hand_over_unanswered);
            case HandoverAttempt::foreign:
                return fail("the socket " + socket_path_.string() + " belongs to another user");
            case HandoverAttempt::busy:
                last = Error{hand_over_unanswered};
                break;
            case HandoverAttempt::unreachable:
                last = os_error(outcome.error);
                break;
            }
            long long left = deadline - monotonic_milliseconds();
            if (left <= 0) return fail(last);
            std::this_thread::sleep_for(std::min(retry_pause, std::chrono::milliseconds(left)));
        }
    }

    std::string name_;
    std::filesystem::path folder_;
    std::chrono::milliseconds wait_;
    bool prepared_ = false;
    std::filesystem::path socket_path_;
    std::filesystem::path lock_path_;
    sockaddr_un address_{};
    int lock_ = -1;
    std::unique_ptr<HandOverServer> server_;  // while this is (or was) the running instance
};

}  // namespace

Result<std::filesystem::path> private_folder(const std::filesystem::path& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error());
    // Another user could otherwise have prepared it, or pointed it elsewhere.
    if (!is_private_folder(folder.c_str())) {
        return fail("the runtime folder " + folder.string() + " is not a private folder of this user");
    }
    return folder;
}

Result<std::filesystem::path> runtime_folder() {
    if (const char* runtime = private_runtime_dir()) return std::filesystem::path(runtime);
    return private_folder("/tmp/kestrelon-" + std::to_string(getuid()));
}

std::unique_ptr<SingleInstance> make_unix_socket_single_instance(std::string name, std::filesystem::path folder,
                                                                 std::chrono::milliseconds wait) {
    return std::make_unique<UnixSocketSingleInstance>(std::move(name), std::move(folder), wait);
}

std::unique_ptr<SingleInstance> make_posix_single_instance() {
    return make_unix_socket_single_instance(single_instance_name);
}

}  // namespace kestrelon::platform
