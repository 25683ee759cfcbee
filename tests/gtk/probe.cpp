// Drives the GTK backend alone for the end-to-end tests: opens the main window on an
// address and prints what happens as JSON lines on standard output. Reads commands
// from standard input: "quit", "close", "state", "navigate <url>", "title <text>", "show",
// "hide", "minimize", "unminimize", "focus", "open <url>" (the
// opener), "show <text>" (an error box), "ask <text>" (a question from a worker thread),
// "ask-owned <text>" (the same, kept above the main window), "raise-questions".
//
//   kestrelon_gtk_probe --url URL [--hidden] [--veto-close] [--csp POLICY]
//                       [--single-instance NAME] [--setup-delay MS] [ARGUMENT...]
//   kestrelon_gtk_probe --bridge-script webkit|webview2 TOKEN
//
// The second form prints the page's bridge script for that transport and token, and
// nothing else happens.
//
// With --single-instance the probe first becomes the running instance NAME in
// $XDG_RUNTIME_DIR, or hands its ARGUMENTs to it and exits 0.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/gtk/webview_window.h"
#include "platform/gtk/gtk_facilities.h"
#include "platform/posix/linux_backend.h"
#include "platform/posix/single_instance.h"
#include "platform/shell_origin.h"
#include "support/json.h"
#include "support/url.h"
#include "window/navigation_decision.h"

using namespace kestrelon;
using namespace kestrelon::platform;

namespace {

// What the command line asks for, with the defaults used when an option is absent. main fills it
// once, and the setup and event lambdas keep references to it, so it must stay alive and unchanged
// until the loop has ended.
struct Options {
    std::string url;
    bool hidden = false;
    bool veto_close = false;
    // Without 'unsafe-inline', this default blocks the inline script in probe_page but lets
    // probe.js load from the same origin. A --csp value replaces the whole string and is not added
    // to it.
    std::string csp = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'";
    // Empty means the single-instance step is skipped altogether.
    std::string instance;
    int setup_delay_ms = 0;
    std::vector<std::string> arguments;
};

// Borrowed pointers to objects that main owns. They are set before the loop starts, because
// run_command and the question threads use them without a null check.
WindowShell* shell = nullptr;
Dialogs* dialogs = nullptr;
Opener* opener = nullptr;

// Called from the main loop and from the question threads. Each line goes out in one fprintf call,
// and stdio locks the stream for that call, so two lines cannot mix.
void print(const Json& line) {
    std::string text = write_json(line);
    std::fprintf(stdout, "%s\n", text.c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush a waiting test
    // would see nothing until the buffer filled or the probe exited.
    std::fflush(stdout);
}

// The shell's own page for the tests: an inline script the policy must block, and a
// same-origin script that reports which bridge calls were refused.
constexpr std::string_view probe_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>shell-page</title>
<script>document.title = "inline-script-ran";</script>
<script src="probe.js"></script></head><body>shell page</body></html>
)";
// Each call has its own try, so a refusal of the first does not hide the result of the second. A
// missing bridge is caught too: both calls fail and "bridge" reads "undefined". The results leave
// the page through its title, which on_title prints.
constexpr std::string_view probe_script = R"(
addEventListener("DOMContentLoaded", async () => {
  const results = {};
  for (const command of ["window.minimize", "window.is_maximized"]) {
    try { results[command] = { ok: true, value: await window.kestrelon.invoke(command) }; }
    catch (error) { results[command] = { ok: false, error: String(error && error.message || error) }; }
  }
  document.title = "results:" + JSON.stringify({ bridge: typeof window.kestrelon, results });
});
)";

// There is no "not found" answer: any path other than /probe.js gets the page.
std::optional<ServedAsset> resolve_asset(std::string_view path) {
    if (path == "/probe.js") return ServedAsset{std::string(probe_script), "text/javascript"};
    return ServedAsset{std::string(probe_page), "text/html; charset=utf-8"};
}

// The rule the shell's configuration applies: nine commands, for the window "main" on
// plain http at the literal address 127.0.0.1, any port and path.
bool is_command_allowed(std::string_view label, std::string_view url, std::string_view command) {
    static constexpr std::string_view granted[] = {
        "event.listen",       "window.close",          "window.minimize",
        "window.toggle_maximize", "window.internal_toggle_maximize", "window.is_maximized",
        "window.start_dragging",  "window.set_background_color",     "window.set_theme"};
    auto parsed = Url::parse(url);
    bool allowed = label == "main" && parsed && parsed->scheme() == "http" && parsed->host() == "127.0.0.1" &&
                   std::ranges::find(granted, command) != std::end(granted);
    // Refusals are printed as well, so a test can tell a refused call from one that never arrived.
    print({{"event", "permission"}, {"label", label}, {"url", url}, {"command", command}, {"allowed", allowed}});
    return allowed;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(view);
    print({{"event", "title"}, {"title", title != nullptr ? title : ""}});
}

// WebKit reports several stages for each load and only the last is printed. That stage also
// follows a failed load, so "loaded" after "load-failed" does not mean success.
void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    print({{"event", "loaded"}, {"url", uri != nullptr ? uri : ""}});
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    print({{"event", "load-failed"}, {"url", uri != nullptr ? uri : ""}, {"error", error->message}});
    // FALSE leaves the failure to WebKit's own handling; the probe only reports it.
    return FALSE;
}

// The window is looked up for every command, since an earlier one may have closed it. With no
// window, "close", "title" and "navigate" match no branch and end as "unknown-command", "state"
// reports empty values, and "show" and its companions print "no-window".
void run_command(const std::string& line) {
    Window* window = shell->window("main");
    if (line == "quit") {
        shell->exit(0);
    } else if (line == "close" && window != nullptr) {
        auto closed = window->request_close();
        // Looks the window up again instead of using the pointer from above, which may no longer
        // be valid after the close. "window" is thus true when the window outlived the request.
        print({{"event", "close-done"}, {"ok", closed.has_value()}, {"window", shell->window("main") != nullptr}});
    } else if (line == "state") {
        print({{"event", "state"},
               {"window", window != nullptr},
               {"visible", window != nullptr && window->is_visible()},
               {"maximized", window != nullptr && window->is_maximized()},
               {"url", window != nullptr ? window->url() : ""}});
    } else if (line == "show" || line == "hide" || line == "minimize" || line == "unminimize" || line == "focus") {
        if (window == nullptr) return print({{"event", "no-window"}});
        // The last choice needs no test: the condition above admits five words, and "focus" is the
        // one left.
        Result<> done = line == "show"         ? window->show()
                        : line == "hide"       ? window->hide()
                        : line == "minimize"   ? window->minimize()
                        : line == "unminimize" ? window->unminimize()
                                               : window->focus();
        print({{"event", line}, {"ok", done.has_value()}});
    } else if (line.starts_with("title ") && window != nullptr) {
        (void)window->set_title(line.substr(6));
    } else if (line.starts_with("navigate ") && window != nullptr) {
        (void)window->navigate(line.substr(9));
    } else if (line.starts_with("open ")) {
        auto opened = opener->open_url(line.substr(5));
        print({{"event", "opened"}, {"ok", opened.has_value()}, {"error", opened ? "" : opened.error().text}});
    } else if (line.starts_with("show ")) {
        // Only the space separates this from showing the window: "show" matches the exact test
        // above, while "show disk full" comes here with "disk full" as the text.
        dialogs->show(MessageBox{"Kestrelon", line.substr(5), MessageBox::Kind::error, MessageBox::Buttons::ok});
        print({{"event", "shown"}});
    } else if (line.starts_with("ask-owned ")) {
        // ask returns the user's answer, so it runs on its own thread and the loop stays free to
        // read further commands, such as "raise-questions". The text is copied into the lambda
        // because the line is gone once on_stdin returns.
        std::thread([text = line.substr(10)] {
            MessageBox box{"Kestrelon", text, MessageBox::Kind::info, MessageBox::Buttons::ok_cancel};
            // The label of the window that setup creates.
            box.owner = "main";
            bool ok = dialogs->ask(box);
            print({{"event", "answer"}, {"ok", ok}});
        }).detach();
    } else if (line == "raise-questions") {
        dialogs->raise_questions();
    } else if (line.starts_with("ask ")) {
        std::thread([text = line.substr(4)] {
            bool ok = dialogs->ask(MessageBox{"Kestrelon", text, MessageBox::Kind::info, MessageBox::Buttons::ok_cancel});
            print({{"event", "answer"}, {"ok", ok}});
        }).detach();
    } else {
        print({{"event", "unknown-command"}, {"line", line}});
    }
}

// Handles one line per call, on the main loop's thread, so a slow command holds up the whole
// window.
gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
    gchar* text = nullptr;
    gsize length = 0;
    // Input wins over a hang-up: when both are flagged, the line is still read. A hang-up or error
    // with nothing to read counts as the end.
    GIOStatus status = (condition & G_IO_IN) ? g_io_channel_read_line(channel, &text, &length, nullptr, nullptr)
                                             : G_IO_STATUS_EOF;
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_free(text);
        // A closed input stays ready for ever, so keeping the watch would call this function again
        // and again. Removing it does not end the loop.
        return G_SOURCE_REMOVE;
    }
    // The text is null when the read gave no line. That becomes an empty string, which is ignored
    // below while the watch stays.
    std::string line(text != nullptr ? text : "");
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) run_command(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any display or instance work, so this form needs neither. Any transport word
    // other than "webview2" selects the WebKit handler.
    if (argc == 4 && std::string_view(argv[1]) == "--bridge-script") {
        auto transport = std::string_view(argv[2]) == "webview2" ? window::BridgeTransport::webview2_channel
                                                                  : window::BridgeTransport::webkit_message_handler;
        std::fputs(window::bridge_script(argv[3], transport).c_str(), stdout);
        return 0;
    }
    Options options;
    // An option that lacks its value is kept as a plain argument: "--hidden a --url" sets hidden
    // and leaves "a" and "--url" in arguments. When an option is repeated, the last value counts.
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--url" && i + 1 < argc) options.url = argv[++i];
        else if (argument == "--hidden") options.hidden = true;
        else if (argument == "--veto-close") options.veto_close = true;
        else if (argument == "--csp" && i + 1 < argc) options.csp = argv[++i];
        else if (argument == "--single-instance" && i + 1 < argc) options.instance = argv[++i];
        else if (argument == "--setup-delay" && i + 1 < argc) options.setup_delay_ms = std::atoi(argv[++i]);
        else options.arguments.push_back(std::string(argument));
    }

    // Before any display work, as the shell does it.
    std::unique_ptr<SingleInstance> instance;
    if (!options.instance.empty()) {
        instance = make_unix_socket_single_instance(options.instance);
        // The program's name goes first, as in a real command line, and the probe's own options
        // are left out: "probe --single-instance N a b" hands over "probe", "a", "b".
        std::vector<std::string> arguments = {argv[0]};
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        auto role = instance->acquire(arguments, [](std::vector<std::string> forwarded, std::filesystem::path cwd) {
            print({{"event", "second-launch"}, {"arguments", forwarded}, {"cwd", cwd.string()}});
        });
        if (!role) {
            print({{"event", "error"}, {"text", role.error().text}});
            return 1;
        }
        if (*role == SingleInstance::Role::handed_over) {
            print({{"event", "handed-over"}});
            return 0;
        }
        print({{"event", "primary"}});
    }

    // Locals are destroyed in reverse order, so the dialogs, which were given a pointer to the
    // shell, go before it.
    std::unique_ptr<WindowShell> owned = make_gtk_window_shell();
    std::unique_ptr<Dialogs> owned_dialogs = make_gtk_dialogs(owned.get());
    std::unique_ptr<Opener> owned_opener = make_gio_opener();
    shell = owned.get();
    dialogs = owned_dialogs.get();
    opener = owned_opener.get();
    ShellContextSpec description;
    description.identifier = "com.kestrelon.desktop";
    description.content_security_policy = options.csp;
    description.resolve_asset = resolve_asset;
    description.is_command_allowed = is_command_allowed;
    // Has its own exit code, 101; the other startup errors that end main return 1.
    if (auto created = shell->create_context(description); !created) {
        print({{"event", "error"}, {"text", created.error().text}});
        return 101;
    }
    if (auto built = shell->build(); !built) {
        print({{"event", "error"}, {"text", built.error().text}});
        return 1;
    }

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    // The watch holds its own reference, so the channel lives until on_stdin removes the watch.
    g_io_channel_unref(input);

    auto setup = [&options] {
        // Stands for the startup sequence's wait for the engine, which blocks the loop.
        if (options.setup_delay_ms > 0) {
            // Runs on the loop's thread, so commands and handed-over launches wait until the sleep
            // ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(options.setup_delay_ms));
            print({{"event", "setup-done"}});
        }
        WindowOptions window;
        window.label = "main";
        window.url = options.url;
        window.title = "Kestrelon Desktop";
        window.width = 1150;
        window.height = 790;
        window.min_width = 480;
        window.min_height = 500;
        window.decorations = false;
        window.visible = !options.hidden;
        window.background = Rgba{11, 16, 23, 255};
        window.page_background = Rgba{11, 16, 23, 255};
        window.theme = Theme::dark;
        // Copied into the navigation handler below, which is called long after setup has returned.
        std::string home = options.url;
        // The shell's own decision, with the probe's address as the engine's; what would go
        // to the browser is only printed.
        window.on_navigation = [home](const NavigationRequest& request) {
            window::NavigationFacts facts{request.locked, shell_origin, home, true, request.url, request.user_gesture,
                                          request.new_window ? window::NavigationKind::new_window
                                                             : window::NavigationKind::navigation};
            window::NavigationVerdict verdict = window::decide_navigation(facts);
            const char* said = verdict == window::NavigationVerdict::allow             ? "allow"
                               : verdict == window::NavigationVerdict::open_in_browser ? "browser"
                                                                                       : "refuse";
            print({{"event", request.new_window ? "new-window" : "navigation"}, {"url", request.url},
                   {"gesture", request.user_gesture}, {"verdict", said}});
            // Both "browser" and "refuse" return false, so the window stays where it is.
            return verdict == window::NavigationVerdict::allow;
        };
        auto created = shell->create_window(window);
        if (!created) {
            print({{"event", "error"}, {"text", created.error().text}});
            return;
        }
        auto* webview = dynamic_cast<WebviewWindow*>(*created);
        g_signal_connect(webview->web_view(), "notify::title", G_CALLBACK(on_title), nullptr);
        g_signal_connect(webview->web_view(), "load-changed", G_CALLBACK(on_load), nullptr);
        g_signal_connect(webview->web_view(), "load-failed", G_CALLBACK(on_load_failed), nullptr);
        // Printed once the window exists and the three handlers are connected, so commands that
        // need the window work from here on.
        print({{"event", "ready"}});
    };
    auto on_event = [&options](Window& window, WindowEvent& event) {
        if (event.kind != WindowEventKind::close_requested) return;
        // The event is passed by reference, and writing this field is how the answer gets back to
        // the shell.
        event.veto_close = options.veto_close;
        print({{"event", "close-requested"}, {"label", window.label()}, {"vetoed", event.veto_close}});
    };
    int code = shell->run(setup, on_event);
    print({{"event", "exit"}, {"code", code}});
    return code;
}
