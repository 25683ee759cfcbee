#include "platform/posix/hand_over_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrelon::platform {
namespace {

// 64 KiB: more than the stack of a program that does so little should carry.
char frame_storage[max_hand_over_frame_bytes];

// The folder the full facility would use, only if it already exists as it must be.
bool runtime_folder(char* folder, std::size_t size) {
    if (const char* runtime = private_runtime_dir()) {
        int written = std::snprintf(folder, size, "%s", runtime);
        return written > 0 && static_cast<std::size_t>(written) < size;
    }
    int written = std::snprintf(folder, size, "/tmp/kestrelon-%u", static_cast<unsigned>(getuid()));
    return written > 0 && static_cast<std::size_t>(written) < size && is_private_folder(folder);
}

// Waits until `fd` is ready for `events`, or has an error for the next call to report;
// false once `deadline` has passed.
bool wait_for(int fd, short events, long long deadline) {
    for (;;) {
        long long left = deadline - monotonic_milliseconds();
        if (left <= 0) return false;
        pollfd ready{fd, events, 0};
        int polled = poll(&ready, 1, left > 60000 ? 60000 : static_cast<int>(left));
        if (polled > 0) return true;
        if (polled < 0 && errno != EINTR) return false;
    }
}

bool receive_byte_by(int fd, char* byte, long long deadline) {
    for (;;) {
        ssize_t got = recv(fd, byte, 1, MSG_DONTWAIT);
        if (got == 1) return true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLIN, deadline)) continue;
        return false;
    }
}

// The credentials a listening socket's peer sees are those of whoever called listen().
bool listener_is_this_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials &&
           credentials.uid == getuid();
}

}  // namespace

long long monotonic_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool send_by(int fd, const char* data, std::size_t size, long long deadline) {
    while (size > 0) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) continue;
        return false;
    }
    return true;
}

bool is_private_folder(const char* folder) {
    struct stat info {};
    return lstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 0777) == 0700;
}

const char* private_runtime_dir() {
    // Anybody who can enter the folder could listen there in the running instance's place.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime) ? runtime : nullptr;
}

HandoverOutcome send_handover(const sockaddr_un& address, const char* frame, std::size_t size, long long deadline) {
    // Non-blocking throughout: a full backlog fails the connect at once instead of
    // holding it until the running instance accepts.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {HandoverAttempt::unreachable, errno};
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(fd);
        bool busy = error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
        return {busy ? HandoverAttempt::busy : HandoverAttempt::unreachable, error};
    }
    if (!listener_is_this_user(fd)) {
        close(fd);
        return {HandoverAttempt::foreign};
    }
    char answer = 0;
    bool acknowledged =
        send_by(fd, frame, size, deadline) && receive_byte_by(fd, &answer, deadline) && answer == hand_over_ack;
    close(fd);
    return {acknowledged ? HandoverAttempt::acknowledged : HandoverAttempt::unanswered};
}

QuickHandover quick_handover_to(const char* folder, const char* name, int argc, const char* const* argv,
                                const char* working_directory, int wait_milliseconds) {
    long long deadline = monotonic_milliseconds() + wait_milliseconds;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int path_length = std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s.sock", folder, name);
    if (path_length <= 0 || static_cast<std::size_t>(path_length) >= sizeof address.sun_path) {
        return QuickHandover::not_taken;
    }

    // Arguments the running instance could not read back exactly are the full facility's.
    HandOverWriter writer(frame_storage, sizeof frame_storage, HandOverWriter::NotUtf8::refuse);
    for (int i = 0; i < argc; ++i) writer.add_argument(argv[i], std::strlen(argv[i]));
    std::size_t size = writer.finish(working_directory, std::strlen(working_directory));
    if (size == 0) return QuickHandover::not_taken;

    switch (send_handover(address, frame_storage, size, deadline).attempt) {
    case HandoverAttempt::acknowledged:
        return QuickHandover::handed_over;
    case HandoverAttempt::unanswered:
        return QuickHandover::refused;
    case HandoverAttempt::busy:
    case HandoverAttempt::unreachable:
    case HandoverAttempt::foreign:
        // No listener (none running, or one still starting), one that takes nothing now,
        // or one that is not ours: the full facility's to wait for or to report.
        break;
    }
    return QuickHandover::not_taken;
}

bool claim_may_be_held() {
    char folder[sizeof(sockaddr_un::sun_path)];
    if (!runtime_folder(folder, sizeof folder)) return false;
    char lock_path[sizeof folder + sizeof single_instance_name + 8];
    std::snprintf(lock_path, sizeof lock_path, "%s/%s.lock", folder, single_instance_name);
    int lock;
    do {
        lock = open(lock_path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (lock < 0 && errno == EINTR);
    // No lock file: no instance ever ran here. One that cannot be opened (a link, say)
    // is no place where any instance could be reached either.
    if (lock < 0) return false;
    int locked;
    do {
        locked = flock(lock, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    bool held = locked != 0 && errno == EWOULDBLOCK;
    close(lock);
    return held;
}

QuickHandover try_quick_handover(int argc, const char* const* argv) {
    char folder[sizeof(sockaddr_un::sun_path)];
    if (!runtime_folder(folder, sizeof folder)) return QuickHandover::not_taken;
    char directory[4096];
    if (getcwd(directory, sizeof directory) == nullptr) {
        // A folder that was removed is sent as an empty name, as the full facility does;
        // one too long for this buffer is left to it.
        if (errno == ERANGE) return QuickHandover::not_taken;
        directory[0] = '\0';
    }
    return quick_handover_to(folder, single_instance_name, argc, argv, directory);
}

}  // namespace kestrelon::platform
