#include "platform/posix/hand_over_server.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <utility>

#include "platform/hand_over_message.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

// Peers read at once; a connection beyond this ends the oldest unfinished one, so stuck
// peers can never crowd out a launch that sends its message straight away.
constexpr std::size_t max_peers = 64;
constexpr int listen_backlog = 64;

}  // namespace

struct HandOverServer::State {
    struct Peer {
        int fd = -1;
        guint watch = 0;
        guint timer = 0;
        HandOverDecoder decoder;
        State* server = nullptr;
        std::list<Peer>::iterator self;
    };
    using PeerIterator = std::list<Peer>::iterator;

    std::filesystem::path path;
    SecondLaunchHandler handler;
    int listener = -1;
    guint watch = 0;
    std::list<Peer> peers;

    ~State() {
        while (!peers.empty()) drop(peers.begin());
        close_listener();
    }

    void close_listener() {
        if (listener < 0) return;
        if (watch != 0) g_source_remove(watch);
        watch = 0;
        unlink(path.c_str());
        close(listener);
        listener = -1;
    }

    static gboolean on_connection(gint, GIOCondition, gpointer self) {
        static_cast<State*>(self)->accept_waiting();
        return G_SOURCE_CONTINUE;
    }

    void accept_waiting() {
        for (;;) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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
            if (peers.size() >= max_peers) drop(peers.begin());
            Peer& peer = peers.emplace_back();
            peer.fd = fd;
            peer.server = this;
            peer.self = std::prev(peers.end());
            // A launch usually has its whole message in the socket already.
            if (!read_from(peer.self)) continue;
            peer.watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, &peer);
            peer.timer = g_timeout_add(hand_over_read_milliseconds, on_peer_time_up, &peer);
        }
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        peer->server->read_from(peer->self);
        return G_SOURCE_CONTINUE;  // a finished peer has removed this source already
    }

    static gboolean on_peer_time_up(gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        peer->timer = 0;  // ends with this return
        peer->server->drop(peer->self);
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
        if (answered && handler) handler(std::move(handover.arguments), std::move(handover.working_directory));
        return false;
    }

    void drop(PeerIterator peer) {
        if (peer->watch != 0) g_source_remove(peer->watch);
        if (peer->timer != 0) g_source_remove(peer->timer);
        close(peer->fd);
        peers.erase(peer);
    }
};

HandOverServer::HandOverServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HandOverServer::~HandOverServer() = default;

Result<std::unique_ptr<HandOverServer>> HandOverServer::listen(std::filesystem::path path, const sockaddr_un& address,
                                                               SecondLaunchHandler handler) {
    auto state = std::make_unique<State>();
    state->path = std::move(path);
    state->handler = std::move(handler);
    unlink(state->path.c_str());
    state->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state->listener < 0) return fail(last_os_error());
    mode_t previous = umask(0177);
    int bound = bind(state->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int bind_error = errno;
    umask(previous);
    if (bound != 0) return fail(os_error(bind_error));
    if (::listen(state->listener, listen_backlog) != 0) return fail(last_os_error());
    // On the default main context, so launches are handled on the UI thread, and those
    // that come in while the loop is busy wait in the socket's backlog.
    state->watch = g_unix_fd_add(state->listener, G_IO_IN, State::on_connection, state.get());
    return std::unique_ptr<HandOverServer>(new HandOverServer(std::move(state)));
}

void HandOverServer::stop_listening() {
    State& state = *state_;
    if (state.listener < 0) return;
    g_source_remove(state.watch);
    state.watch = 0;
    unlink(state.path.c_str());
    state.accept_waiting();
    close(state.listener);
    state.listener = -1;
}

}  // namespace kestrelon::platform
