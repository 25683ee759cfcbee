// The running instance listens on a Unix-domain socket; a later launch connects, sends
// its argument vector and working directory as one length-prefixed JSON message and
// waits for a one-byte acknowledgement. The flock on the sibling lock file decides who
// is running, so a socket left behind by a killed instance is simply replaced.

#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/handover_client.h"
#include "platform/posix/linux_backend.h"
#include "support/json.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

constexpr int read_wait_seconds = 2;

void set_receive_timeout(int fd, int seconds) {
    timeval wait{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

bool read_all(int fd, char* data, std::size_t size,
              std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
    while (size > 0) {
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            // The whole message shares one wait, so a peer dribbling bytes cannot stretch it.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0) return false;
            int polled = poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled != 1) return false;
        }
        ssize_t got = recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return fail("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Arguments that are not UTF-8 cannot be carried; their bad bytes become U+FFFD.
std::string encode_handover(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
    Json message = {{"args", arguments}, {"cwd", directory.string()}};
    std::string payload = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    std::string framed = {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                          static_cast<char>(size)};
    return framed + payload;
}

struct Handover {
    std::vector<std::string> arguments;
    std::filesystem::path directory;
};

// Reads one framed message; anything malformed, oversized or not UTF-8 is refused.
Result<Handover> read_handover(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(read_wait_seconds);
    unsigned char prefix[4];
    if (!read_all(fd, reinterpret_cast<char*>(prefix), sizeof prefix, deadline)) return fail("hand-over cut short");
    std::uint32_t size = (std::uint32_t(prefix[0]) << 24) | (std::uint32_t(prefix[1]) << 16) |
                         (std::uint32_t(prefix[2]) << 8) | std::uint32_t(prefix[3]);
    if (size == 0 || size > max_handover_bytes) return fail("hand-over too large");
    std::string payload(size, '\0');
    if (!read_all(fd, payload.data(), payload.size(), deadline)) return fail("hand-over cut short");
    auto message = parse_json(payload);  // rejects invalid UTF-8 as well
    if (!message || !message->is_object()) return fail("hand-over is not a JSON object");
    const Json* arguments = json_member(*message, "args");
    const std::string* directory = json_string_member(*message, "cwd");
    if (arguments == nullptr || !arguments->is_array() || directory == nullptr) return fail("hand-over malformed");
    Handover handover;
    for (const Json& argument : *arguments) {
        if (!argument.is_string()) return fail("hand-over malformed");
        handover.arguments.push_back(argument.get<std::string>());
    }
    handover.directory = *directory;
    return handover;
}

class UnixSocketSingleInstance final : public SingleInstance {
public:
    UnixSocketSingleInstance(std::string name, std::filesystem::path folder)
        : name_(std::move(name)), folder_(std::move(folder)) {}

    ~UnixSocketSingleInstance() override {
        if (watch_ != 0) g_source_remove(watch_);
        if (listener_ >= 0) {
            unlink(socket_path_.c_str());
            close(listener_);
        }
        if (lock_ >= 0) close(lock_);
    }

    Result<Role> acquire(const std::vector<std::string>& arguments, SecondLaunchHandler handler) override {
        std::filesystem::path folder = folder_;
        if (folder.empty()) {
            auto runtime = runtime_folder();
            if (!runtime) return fail(runtime.error());
            folder = *runtime;
        }
        socket_path_ = folder / (name_ + ".sock");
        std::filesystem::path lock_path = folder / (name_ + ".lock");
        int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) return fail(last_os_error());
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            lock_ = lock;
            handler_ = std::move(handler);
            auto listening = listen_for_launches();
            if (!listening) return fail(listening.error());
            return Role::primary;
        }
        int error = errno;
        close(lock);
        if (error != EWOULDBLOCK) return fail(os_error(error));
        auto handed = hand_over(arguments);
        if (!handed) return fail(handed.error());
        return Role::handed_over;
    }

private:
    Result<> listen_for_launches() {
        auto address = socket_address(socket_path_);
        if (!address) return fail(address.error());
        // Whatever is there belongs to an instance that no longer holds the lock.
        unlink(socket_path_.c_str());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener_ < 0) return fail(last_os_error());
        mode_t previous = umask(0177);
        int bound = bind(listener_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        int bind_error = errno;
        umask(previous);
        if (bound != 0) return fail(os_error(bind_error));
        if (listen(listener_, 16) != 0) return fail(last_os_error());
        // On the default main context, so launches are handled on the UI thread, and those
        // that come in while the loop is busy wait in the socket's backlog.
        watch_ = g_unix_fd_add(listener_, G_IO_IN, on_connection, this);
        return {};
    }

    static gboolean on_connection(gint, GIOCondition, gpointer self) {
        auto* instance = static_cast<UnixSocketSingleInstance*>(self);
        for (;;) {
            int peer = accept4(instance->listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) break;
            instance->serve(peer);
        }
        return G_SOURCE_CONTINUE;
    }

    void serve(int peer) {
        // This runs on the UI thread: a peer that stops sending must not hold it for long.
        set_receive_timeout(peer, read_wait_seconds);
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != getuid()) {
            close(peer);
            return;
        }
        auto handover = read_handover(peer);
        if (!handover) {
            close(peer);
            return;
        }
        (void)send_fully(peer, &handover_ack, 1);
        close(peer);
        if (handler_) handler_(std::move(handover->arguments), std::move(handover->directory));
    }

    Result<> hand_over(const std::vector<std::string>& arguments) {
        auto address = socket_address(socket_path_);
        if (!address) return fail(address.error());
        std::error_code ignored;
        std::string message = encode_handover(arguments, std::filesystem::current_path(ignored));
        if (message.size() - 4 > max_handover_bytes) return fail("the launch arguments are too long to hand over");
        // The running instance may hold the lock but not be listening yet.
        Error last{"the running instance could not be reached"};
        for (int attempt = 0; attempt < 50; ++attempt) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return fail(last_os_error());
            if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
                last = last_os_error();
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            set_receive_timeout(fd, handover_answer_wait_seconds);
            char answer = 0;
            bool answered = send_fully(fd, message.data(), message.size()) && read_all(fd, &answer, 1) && answer == handover_ack;
            close(fd);
            if (!answered) return fail("the running instance did not accept the launch");
            return {};
        }
        return fail(last);
    }

    std::string name_;
    std::filesystem::path folder_;
    std::filesystem::path socket_path_;
    SecondLaunchHandler handler_;
    int lock_ = -1;
    int listener_ = -1;
    guint watch_ = 0;
};

}  // namespace

Result<std::filesystem::path> private_folder(const std::filesystem::path& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error());
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return fail(last_os_error());
    // Another user could otherwise have prepared it, or pointed it elsewhere.
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        return fail("the runtime folder " + folder.string() + " is not a private folder of this user");
    }
    return folder;
}

Result<std::filesystem::path> runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime);
    return private_folder("/tmp/kestrelon-" + std::to_string(getuid()));
}

std::unique_ptr<SingleInstance> make_unix_socket_single_instance(std::string name, std::filesystem::path folder) {
    return std::make_unique<UnixSocketSingleInstance>(std::move(name), std::move(folder));
}

std::unique_ptr<SingleInstance> make_posix_single_instance() {
    return make_unix_socket_single_instance(single_instance_name);
}

}  // namespace kestrelon::platform
