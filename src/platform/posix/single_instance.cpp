// The running instance listens on a Unix-domain socket; a later launch connects, sends
// its argument vector and working directory as one length-prefixed JSON message and
// waits for a one-byte acknowledgement. The flock on the sibling lock file decides who
// is running, so a socket left behind by a killed instance is simply replaced.
//
// The running instance reads its peers without ever blocking: each connection is
// watched on the default main context and read as its bytes arrive, many side by side,
// each within its own time and size bound.

#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hand_over_message.h"
#include "platform/posix/hand_over_client.h"
#include "platform/posix/linux_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

// Peers read at once; a connection beyond this ends the oldest unfinished one, so stuck
// peers can never crowd out a launch that sends its message straight away.
constexpr std::size_t max_peers = 64;
constexpr int listen_backlog = 64;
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

class UnixSocketSingleInstance final : public SingleInstance {
public:
    UnixSocketSingleInstance(std::string name, std::filesystem::path folder, std::chrono::milliseconds wait)
        : name_(std::move(name)), folder_(std::move(folder)), wait_(wait) {}

    ~UnixSocketSingleInstance() override {
        while (!peers_.empty()) drop(peers_.begin());
        stop_listening();
        if (lock_ >= 0) close(lock_);
    }

    Result<> prepare() override {
        if (!folder_.empty()) return {};
        auto runtime = runtime_folder();
        if (!runtime) return fail(runtime.error());
        folder_ = *runtime;
        return {};
    }

    Result<Role> acquire(const std::vector<std::string>& arguments, SecondLaunchHandler handler) override {
        if (auto prepared = prepare(); !prepared) return fail(prepared.error());
        socket_path_ = folder_ / (name_ + ".sock");
        std::filesystem::path lock_path = folder_ / (name_ + ".lock");
        auto address = socket_address(socket_path_);
        if (!address) return fail(address.error());
        std::error_code ignored;
        // Arguments that are not UTF-8 cannot be carried; their bad bytes become U+FFFD.
        auto message = encode_hand_over(arguments, std::filesystem::current_path(ignored).string());
        if (!message) return fail(message.error());

        // The running instance may hold the lock but not listen yet, or be gone (or have
        // given up its claim) by the time this launch connects: until the deadline, each
        // round tries the lock again, then the socket.
        long long deadline = monotonic_milliseconds() + wait_.count();
        Error last{"the running instance could not be reached"};
        for (;;) {
            int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lock < 0) return fail(last_os_error());
            if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
                lock_ = lock;
                handler_ = std::move(handler);
                auto listening = listen_for_launches(*address);
                if (!listening) return fail(listening.error());
                return Role::primary;
            }
            int error = errno;
            close(lock);
            if (error != EWOULDBLOCK) return fail(os_error(error));

            HandoverOutcome outcome = send_handover(*address, message->data(), message->size(), deadline);
            switch (outcome.attempt) {
            case HandoverAttempt::acknowledged:
                return Role::handed_over;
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

    void release() override {
        if (listener_ < 0) return;
        // The name goes first, so no later launch can join the backlog; those already in
        // it came while this was the running instance and are still read. Only then is
        // the lock let go: the next holder binds its own socket under the same name.
        g_source_remove(watch_);
        watch_ = 0;
        unlink(socket_path_.c_str());
        accept_waiting();
        close(listener_);
        listener_ = -1;
        close(lock_);
        lock_ = -1;
    }

private:
    struct Peer {
        int fd = -1;
        guint watch = 0;
        guint timer = 0;
        HandOverDecoder decoder;
        UnixSocketSingleInstance* instance = nullptr;
        std::list<Peer>::iterator self;
    };
    using PeerIterator = std::list<Peer>::iterator;

    Result<> listen_for_launches(const sockaddr_un& address) {
        // Whatever is there belongs to an instance that no longer holds the lock.
        unlink(socket_path_.c_str());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener_ < 0) return fail(last_os_error());
        mode_t previous = umask(0177);
        int bound = bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        int bind_error = errno;
        umask(previous);
        if (bound != 0) return fail(os_error(bind_error));
        if (listen(listener_, listen_backlog) != 0) return fail(last_os_error());
        // On the default main context, so launches are handled on the UI thread, and those
        // that come in while the loop is busy wait in the socket's backlog.
        watch_ = g_unix_fd_add(listener_, G_IO_IN, on_connection, this);
        return {};
    }

    void stop_listening() {
        if (listener_ < 0) return;
        if (watch_ != 0) g_source_remove(watch_);
        watch_ = 0;
        unlink(socket_path_.c_str());
        close(listener_);
        listener_ = -1;
    }

    static gboolean on_connection(gint, GIOCondition, gpointer self) {
        static_cast<UnixSocketSingleInstance*>(self)->accept_waiting();
        return G_SOURCE_CONTINUE;
    }

    void accept_waiting() {
        for (;;) {
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            ucred credentials{};
            socklen_t length = sizeof credentials;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != getuid()) {
                close(fd);
                continue;
            }
            if (peers_.size() >= max_peers) drop(peers_.begin());
            Peer& peer = peers_.emplace_back();
            peer.fd = fd;
            peer.instance = this;
            peer.self = std::prev(peers_.end());
            // A launch usually has its whole message in the socket already.
            if (!read_from(peer.self)) continue;
            peer.watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, &peer);
            peer.timer = g_timeout_add(hand_over_read_milliseconds, on_peer_time_up, &peer);
        }
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        peer->instance->read_from(peer->self);
        return G_SOURCE_CONTINUE;  // a finished peer has removed this source already
    }

    static gboolean on_peer_time_up(gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        peer->timer = 0;  // ends with this return
        peer->instance->drop(peer->self);
        return G_SOURCE_REMOVE;
    }

    // Reads what has arrived; false once the peer is finished with (and gone).
    bool read_from(PeerIterator peer) {
        char buffer[16 * 1024];
        while (peer->decoder.state() == HandOverDecoder::State::reading) {
            ssize_t got = recv(peer->fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (got <= 0) {
                peer->decoder.end_of_input();
                break;
            }
            peer->decoder.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
        if (peer->decoder.state() == HandOverDecoder::State::refused) {
            drop(peer);
            return false;
        }
        // Delivered only when the sender is still there to hear that it was: a launch that
        // gave up waiting has already told its user it failed.
        bool answered = send(peer->fd, &hand_over_ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
        HandOver handover = std::move(peer->decoder.message());
        drop(peer);
        if (answered && handler_) handler_(std::move(handover.arguments), std::move(handover.working_directory));
        return false;
    }

    void drop(PeerIterator peer) {
        if (peer->watch != 0) g_source_remove(peer->watch);
        if (peer->timer != 0) g_source_remove(peer->timer);
        close(peer->fd);
        peers_.erase(peer);
    }

    std::string name_;
    std::filesystem::path folder_;
    std::chrono::milliseconds wait_;
    std::filesystem::path socket_path_;
    SecondLaunchHandler handler_;
    int lock_ = -1;
    int listener_ = -1;
    guint watch_ = 0;
    std::list<Peer> peers_;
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
