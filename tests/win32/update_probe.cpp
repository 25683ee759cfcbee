// Runs the shell's update flow with the real Win32 message boxes and the real installer
// start (ShellExecuteW), for tests/win32/update_prompt.test.sh. The release host is a
// fake that serves one manifest and one package from files, and the engine stop is only
// recorded: this shows the question box, what each answer does, and how the installer
// is started, not the download or the engine. Writes what happens as lines:
//   ask <title> | <first line of the question>     answer ok|cancel
//   box <text, its lines joined by " | ">           engine stopped
//   process ended                                   flow ended
// Usage: update_probe.exe <output file> <manifest file> <package file> <public key>
#include <windows.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "engine/desktop.h"
#include "fakes/fake_platform.h"
#include "platform/win32/windows_backend.h"
#include "unit/desktop_harness.h"
#include "updates/update_flow.h"

namespace {

using namespace kestrelon;

std::mutex output_mutex;
std::ofstream output;

void say(const std::string& line) {
    std::lock_guard lock(output_mutex);
    output << line << '\n';
    output.flush();
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real boxes, each question and answer written down first.
class PrintingDialogs final : public platform::Dialogs {
public:
    explicit PrintingDialogs(platform::Dialogs& real) : real_(real) {}
    void show(const platform::MessageBox& box) override {
        auto text = box.text;
        for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, " | ");
        say("box " + text);
        real_.show(box);
    }
    bool ask(const platform::MessageBox& box) override {
        say("ask " + box.title + " | " + box.text.substr(0, box.text.find('\n')));
        bool answer = real_.ask(box);
        say(answer ? "answer ok" : "answer cancel");
        return answer;
    }
    void raise_questions() override { real_.raise_questions(); }

private:
    platform::Dialogs& real_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    output.open(argv[1]);
    // The manifest's package address must be this one.
    const std::string endpoint = "http://127.0.0.1:9/latest.json", package_url = "http://127.0.0.1:9/package";
    fakes::FakeHttp http;
    http.answers[endpoint] = platform::HttpResponse{200, "OK", read_file(argv[2])};
    http.answers[package_url] = platform::HttpResponse{200, "OK", read_file(argv[3])};

    // The window the question stays above, as the shell's main window: this thread pumps
    // it while the question is up.
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KestrelonProbeMain";
    RegisterClassW(&window_class);
    HWND main_window = CreateWindowExW(0, L"KestrelonProbeMain", L"Kestrelon Desktop", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                       40, 40, 640, 400, nullptr, nullptr, window_class.hInstance, nullptr);
    if (main_window == nullptr) {
        // Without it there is no question either: MessageBoxW would fail at once, and its
        // 0 would read as Cancel.
        say("no main window");
        return 3;
    }
    auto real_dialogs = platform::make_win32_dialogs(nullptr, {}, [main_window](const std::string& label) -> void* {
        return label == "main" ? main_window : nullptr;
    });
    PrintingDialogs dialogs(*real_dialogs);
    auto installer = platform::make_win32_installer_launcher();
    fakes::FakeApplication shell;
    fakes::FakeTray tray;
    fakes::FakeOpener opener;
    fakes::FakeAutostart autostart;
    testing::StubProcesses processes;
    testing::StubLocks locks;
    testing::StubFolders folders;
    ShellConfig config;
    App app{Facilities{shell, dialogs, tray, opener, autostart, http, *installer, processes, locks, folders, config},
            {"C:\\Program Files\\Kestrelon\\kestrelon.exe", "--check-update"}};
    auto [sender, receiver] = make_message_queue();
    (void)sender;
    app.place_desktop(std::make_unique<Desktop>(Url{}, "prefs", nullptr,
                                                EngineChannel{nullptr, std::move(receiver), nullptr, 0}, true, true));

    UpdateFlowOptions options;
    options.settings = UpdaterSettings{{endpoint}, argv[4], true, "passive"};
    options.stop_engine = [](Desktop&) -> Result<> {
        say("engine stopped");
        return {};
    };
    options.end_process = [] {
        say("process ended");
        ExitProcess(0);
    };
    app.desktop()->busy.store(true);  // as start_update_check claims it
    run_update_flow(app, options);
    say("flow ended");
    return 0;
}
