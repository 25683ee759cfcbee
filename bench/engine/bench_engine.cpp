// bench-engine: a native stand-in for the engine, ready within a millisecond, so that a
// start-up measurement holds the shell's own time and not Node's. It serves one page on
// 127.0.0.1 and speaks the desktop protocol on its standard streams.
//
//   bench-engine                 engine mode: print the ready line, answer requests
//                                ("shutdown": reply, then exit; anything else: reply ok)
//   bench-engine --print-page    write the page to stdout (for the Node version, engine.mjs)
//   bench-engine --serve         page server only, for the reference programs: print the
//                                origin on a line, serve until stdin closes or SIGTERM
//
// Installed as <install>/engine/node it is started by the shell with the usual
// "desktop/engine.mjs" argument, which it ignores.
//
// KESTRELON_BENCH_RECORD names a file that gets one JSON line per event, each with "t",
// CLOCK_MONOTONIC in nanoseconds (the same clock as the runner's time.monotonic_ns()):
//   {"event":"start","t":..}                          first thing in main
//   {"event":"ready"|"serve","t":..,"port":..}
//   {"event":"http","path":..,"t":..}                 every HTTP request (the page, /loaded…)
//   {"event":"request","op":..,"id":..,"line":..,"t":..}  every line on stdin
//   {"event":"exit","t":..}                           taken just before _exit
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view protocol = "kestrelon.desktop/v1";

// The console stand-in: some text, a little layout, no external resources. On the load
// event it asks for /loaded, which is the one measurement point shared by all programs.
constexpr std::string_view page = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Kestrelon</title>
<style>
html,body{margin:0;height:100%;background:#1f2329;color:#e6e9ee;font:14px/1.5 sans-serif}
header{height:36px;display:flex;align-items:center;padding:0 12px;background:#15181c}
main{display:grid;grid-template-columns:220px 1fr;height:calc(100% - 36px)}
nav{background:#191c21;padding:12px}nav a{display:block;color:#9fb3c8;padding:4px 0}
section{padding:16px}.card{background:#262b33;border-radius:6px;padding:12px;margin:0 0 12px}
</style></head><body>
<header>Kestrelon</header>
<main><nav><a href="#overview">Overview</a><a href="#components">Components</a><a href="#logs">Logs</a></nav>
<section><div class="card"><b>Engine</b><br>Running on this computer.</div>
<div class="card"><b>Components</b><br>Nothing to install right now.</div></section></main>
<script>
addEventListener('load', () => {
  fetch('/loaded?at=' + performance.now().toFixed(1), {cache: 'no-store'}).catch(() => {});
});
</script></body></html>
)html";

int record_fd = -1;

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One write per event on an O_APPEND descriptor, so lines never interleave or get lost.
void record(std::int64_t t, std::string_view event, std::string_view members = {}) {
    if (record_fd < 0) return;
    std::string line = "{\"event\":";
    line += json_string(event);
    line += ",\"t\":";
    line += std::to_string(t);
    if (!members.empty()) {
        line += ',';
        line += members;
    }
    line += "}\n";
    write_all(record_fd, line);
}

[[noreturn]] void finish() {
    record(now_ns(), "exit");
    _exit(0);
}

// Finds `"name":` in a compact JSON object and returns the raw value after it.
std::string_view member(std::string_view line, std::string_view name) {
    std::string key = "\"";
    key += name;
    key += "\":";
    auto at = line.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view rest = line.substr(at + key.size());
    if (!rest.empty() && rest.front() == '"') {
        auto end = rest.find('"', 1);
        return end == std::string_view::npos ? std::string_view{} : rest.substr(1, end - 1);
    }
    auto end = rest.find_first_of(",}");
    return rest.substr(0, end);
}

void handle_request_line(std::string_view line) {
    std::int64_t t = now_ns();
    std::string_view id = member(line, "id");
    std::string_view op = member(line, "op");
    record(t, "request",
           "\"op\":" + json_string(op) + ",\"id\":" + json_string(id) + ",\"line\":" + json_string(line));
    std::string reply = "{\"id\":" + std::string(id.empty() ? "0" : id) + ",\"kind\":\"reply\",\"ok\":true,\"protocol\":\"" +
                        std::string(protocol) + "\"}\n";
    write_all(STDOUT_FILENO, reply);
    if (op == "shutdown") finish();
}

std::string response(std::string_view status, std::string_view type, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::string(status) + "\r\n";
    if (!type.empty()) out += "Content-Type: " + std::string(type) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

// Answers one complete request head and closes; the page needs nothing more.
void answer(int fd, std::string_view head) {
    std::int64_t t = now_ns();
    auto sp1 = head.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : head.find(' ', sp1 + 1);
    std::string_view path = sp2 == std::string_view::npos ? "/" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    record(t, "http", "\"path\":" + json_string(path));
    std::string out;
    if (path == "/" || path.starts_with("/#") || path.starts_with("/?")) {
        out = response("200 OK", "text/html; charset=utf-8", page);
    } else if (path.starts_with("/loaded")) {
        out = response("204 No Content", "", "");
    } else {
        out = response("404 Not Found", "text/plain", "not found");
    }
    write_all(fd, out);
    ::shutdown(fd, SHUT_WR);
}

volatile sig_atomic_t stop_requested = 0;
void on_term(int) { stop_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
    std::int64_t started = now_ns();
    if (argc > 1 && std::string_view(argv[1]) == "--print-page") {
        write_all(STDOUT_FILENO, page);
        return 0;
    }
    bool serve_only = argc > 1 && std::string_view(argv[1]) == "--serve";
    if (const char* path = std::getenv("KESTRELON_BENCH_RECORD"); path != nullptr && *path != '\0')
        record_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    record(started, "start");
    signal(SIGPIPE, SIG_IGN);
    struct sigaction term{};
    term.sa_handler = on_term;
    sigaction(SIGTERM, &term, nullptr);

    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
        std::perror("bench-engine: listen");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    std::string origin = "http://127.0.0.1:" + std::to_string(port) + "/";

    if (serve_only) {
        record(now_ns(), "serve", "\"port\":" + std::to_string(port));
        write_all(STDOUT_FILENO, origin + "\n");
    } else {
        record(now_ns(), "ready", "\"port\":" + std::to_string(port));
        write_all(STDOUT_FILENO, "{\"kind\":\"ready\",\"origin\":" + json_string(origin) + ",\"protocol\":\"" +
                                     std::string(protocol) + "\"}\n");
    }

    std::map<int, std::string> clients;  // descriptor → request bytes so far
    std::string input;
    bool input_open = true;
    while (!stop_requested) {
        std::vector<pollfd> fds;
        fds.push_back({listener, POLLIN, 0});
        if (input_open) fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (auto& [fd, _] : clients) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == listener) {
                int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) clients.emplace(fd, std::string{});
            } else if (p.fd == STDIN_FILENO) {
                char buf[4096];
                ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                if (n <= 0) {
                    // The shell is gone or has abandoned us: end, as an engine must.
                    input_open = false;
                    finish();
                }
                input.append(buf, static_cast<std::size_t>(n));
                for (auto nl = input.find('\n'); nl != std::string::npos; nl = input.find('\n')) {
                    std::string line = input.substr(0, nl);
                    input.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    handle_request_line(line);
                }
            } else {
                auto it = clients.find(p.fd);
                char buf[8192];
                ssize_t n = ::read(p.fd, buf, sizeof buf);
                if (n <= 0) {
                    ::close(p.fd);
                    clients.erase(it);
                    continue;
                }
                it->second.append(buf, static_cast<std::size_t>(n));
                if (it->second.find("\r\n\r\n") != std::string::npos) {
                    answer(p.fd, it->second);
                    it->second.clear();
                }
            }
        }
    }
    finish();
}
