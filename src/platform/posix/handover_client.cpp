#include "platform/posix/handover_client.h"

#include <poll.h>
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

// A message being written into a fixed buffer; `full` once anything did not fit.
struct Frame {
    char bytes[4 + max_handover_bytes];
    std::size_t size = 4;
    bool full = false;

    void put(const char* text, std::size_t length) {
        if (full || length > sizeof bytes - size) {
            full = true;
            return;
        }
        std::memcpy(bytes + size, text, length);
        size += length;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
};

// The length of the UTF-8 sequence at `text`, or 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF included), as the running instance's strict
// decoder judges it.
std::size_t utf8_sequence(const unsigned char* text, std::size_t left) {
    unsigned char lead = text[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xbf) return 0;
    }
    return length;
}

// Appends `text` as a JSON string; false when it is not UTF-8.
bool put_json_string(Frame& frame, const char* text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t left = std::strlen(text);
    frame.put("\"");
    while (left > 0) {
        unsigned char byte = bytes[0];
        if (byte == '"' || byte == '\\') {
            char escaped[2] = {'\\', static_cast<char>(byte)};
            frame.put(escaped, 2);
        } else if (byte < 0x20) {
            char escaped[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 15]};
            frame.put(escaped, 6);
        } else {
            std::size_t length = utf8_sequence(bytes, left);
            if (length == 0) return false;
            frame.put(reinterpret_cast<const char*>(bytes), length);
            bytes += length;
            left -= length;
            continue;
        }
        ++bytes;
        --left;
    }
    frame.put("\"");
    return true;
}

bool encode(Frame& frame, int argc, const char* const* argv, const char* working_directory) {
    frame.put("{\"args\":[");
    for (int i = 0; i < argc; ++i) {
        if (i > 0) frame.put(",");
        if (!put_json_string(frame, argv[i])) return false;
    }
    frame.put("],\"cwd\":");
    if (!put_json_string(frame, working_directory)) return false;
    frame.put("}");
    if (frame.full) return false;
    std::size_t size = frame.size - 4;
    frame.bytes[0] = static_cast<char>(size >> 24);
    frame.bytes[1] = static_cast<char>(size >> 16);
    frame.bytes[2] = static_cast<char>(size >> 8);
    frame.bytes[3] = static_cast<char>(size);
    return true;
}

// 64 KiB: more than the stack of a program that does so little should carry.
Frame frame_storage;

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
        send_by(fd, frame, size, deadline) && receive_byte_by(fd, &answer, deadline) && answer == handover_ack;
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

    Frame& frame = frame_storage;
    frame.size = 4;
    frame.full = false;
    if (!encode(frame, argc, argv, working_directory)) return QuickHandover::not_taken;

    switch (send_handover(address, frame.bytes, frame.size, deadline).attempt) {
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
