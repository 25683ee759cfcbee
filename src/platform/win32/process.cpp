// Child processes on Windows: CreateProcessW with an explicit list of inherited handles,
// so the engine receives its three standard handles and nothing else of the shell.

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <vector>

#include "platform/win32/command_line.h"
#include "platform/win32/windows_backend.h"
#include "platform/win32/wide_text.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

using win32::narrow;
using win32::widen;

struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(Handle&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            value = std::exchange(other.value, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset() {
        if (value != nullptr) CloseHandle(value);
        value = nullptr;
    }
    HANDLE release() { return std::exchange(value, nullptr); }
};

class Win32PipeWriter : public PipeWriter {
public:
    explicit Win32PipeWriter(Handle handle) : handle_(std::move(handle)) {}
    Result<> write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
            if (!WriteFile(handle_.value, bytes.data(), chunk, &written, nullptr)) return fail(last_os_error());
            bytes.remove_prefix(written);
        }
        return {};
    }

private:
    Handle handle_;
};

class Win32PipeReader : public PipeReader {
public:
    explicit Win32PipeReader(Handle handle) : handle_(std::move(handle)) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
        if (!ReadFile(handle_.value, buffer.data(), want, &got, nullptr)) {
            DWORD code = GetLastError();
            // The writer closing its end is how a pipe ends on Windows.
            if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
            return fail(os_error(static_cast<int>(code)));
        }
        return std::size_t{got};
    }

private:
    Handle handle_;
};

class Win32ChildProcess : public ChildProcess {
public:
    Win32ChildProcess(Handle process, DWORD pid) : process_(std::move(process)), pid_(pid) {}

    Result<std::optional<int>> try_wait() override { return wait_ms(0); }

    Result<std::optional<int>> wait_for(std::chrono::milliseconds limit) override {
        auto ms = std::clamp<long long>(limit.count(), 0, INFINITE - 1);
        return wait_ms(static_cast<DWORD>(ms));
    }

    Result<int> wait() override {
        auto result = wait_ms(INFINITE);
        if (!result) return fail(result.error());
        return result->value_or(-1);
    }

    long pid() const override { return static_cast<long>(pid_); }

private:
    Result<std::optional<int>> wait_ms(DWORD ms) {
        DWORD state = WaitForSingleObject(process_.value, ms);
        if (state == WAIT_TIMEOUT) return std::optional<int>{};
        if (state != WAIT_OBJECT_0) return fail(last_os_error());
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.value, &code)) return fail(last_os_error());
        return std::optional<int>{static_cast<int>(code)};
    }

    Handle process_;
    DWORD pid_;
};

// Sorted, double-NUL-terminated UTF-16 block, as CreateProcessW expects.
std::wstring environment_block(const Environment& environment) {
    std::vector<std::wstring> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) entries.push_back(widen(name) + L"=" + widen(value));
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

class Win32ProcessLauncher : public ProcessLauncher {
public:
    Result<SpawnedProcess> spawn(const ProcessSpec& spec) override { return start(spec, true); }

    Result<> spawn_detached(const ProcessSpec& spec) override {
        auto started = start(spec, false);
        if (!started) return fail(started.error());
        return {};  // the handles close with `started`: nobody waits for the process
    }

    Environment current_environment() override {
        Environment environment;
        wchar_t* block = GetEnvironmentStringsW();
        if (block == nullptr) return environment;
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            std::wstring_view text(entry);
            // Names may begin with '=' (the per-drive folders), so look for it after that.
            size_t equals = text.find(L'=', 1);
            if (equals == std::wstring_view::npos) continue;
            environment.emplace_back(narrow(text.substr(0, equals)), narrow(text.substr(equals + 1)));
        }
        FreeEnvironmentStringsW(block);
        return environment;
    }

    Result<std::filesystem::path> current_executable() override { return win32::module_path(); }

private:
    Result<SpawnedProcess> start(const ProcessSpec& spec, bool keep) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        Handle child_in, child_out, child_err, our_in, our_out;

        auto open_stream = [&](const StreamSpec& stream, DWORD std_id, bool is_input, Handle& child,
                               Handle& ours) -> Result<> {
            switch (stream.kind) {
                case StreamSpec::Kind::inherit: {
                    HANDLE own = GetStdHandle(std_id);
                    if (own == nullptr || own == INVALID_HANDLE_VALUE) return {};
                    HANDLE copy = nullptr;
                    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                                         DUPLICATE_SAME_ACCESS)) {
                        return {};  // a GUI process may have no usable standard handle
                    }
                    child = Handle(copy);
                    return {};
                }
                case StreamSpec::Kind::null: {
                    HANDLE h = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr);
                    if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
                    child = Handle(h);
                    return {};
                }
                case StreamSpec::Kind::append_file: {
                    // Appending, created when missing, shared so others may read, rotate or delete it.
                    HANDLE h = CreateFileW(stream.file.wstring().c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
                    if (h == INVALID_HANDLE_VALUE) return fail(last_os_error());
                    child = Handle(h);
                    return {};
                }
                case StreamSpec::Kind::pipe: {
                    HANDLE read_end = nullptr, write_end = nullptr;
                    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return fail(last_os_error());
                    Handle r(read_end), w(write_end);
                    Handle& mine = is_input ? w : r;
                    if (!SetHandleInformation(mine.value, HANDLE_FLAG_INHERIT, 0)) return fail(last_os_error());
                    child = is_input ? std::move(r) : std::move(w);
                    ours = std::move(mine);
                    return {};
                }
            }
            return {};
        };
        Handle unused;
        if (auto r = open_stream(spec.stdin_spec, STD_INPUT_HANDLE, true, child_in, our_in); !r) return fail(r.error());
        if (auto r = open_stream(spec.stdout_spec, STD_OUTPUT_HANDLE, false, child_out, our_out); !r) return fail(r.error());
        if (auto r = open_stream(spec.stderr_spec, STD_ERROR_HANDLE, false, child_err, unused); !r) return fail(r.error());

        std::vector<HANDLE> inherited;
        for (HANDLE h : {child_in.value, child_out.value, child_err.value}) {
            if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
        }

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof(startup);
        std::vector<char> attribute_storage;
        if (!inherited.empty()) {
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = child_in.value;
            startup.StartupInfo.hStdOutput = child_out.value;
            startup.StartupInfo.hStdError = child_err.value;
            SIZE_T size = 0;
            InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
            attribute_storage.resize(size);
            startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
            if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) return fail(last_os_error());
            if (!UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           inherited.data(), inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
                auto error = last_os_error();
                DeleteProcThreadAttributeList(startup.lpAttributeList);
                return fail(error);
            }
        }

        std::vector<std::wstring> arguments;
        for (const auto& argument : spec.arguments) arguments.push_back(widen(argument));
        std::wstring program = spec.program.wstring();
        std::wstring command_line = win32::build_command_line(program, arguments);
        std::wstring block;
        if (spec.environment) block = environment_block(*spec.environment);
        std::wstring directory = spec.working_directory.wstring();

        DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
        if (spec.no_window) flags |= CREATE_NO_WINDOW;
        PROCESS_INFORMATION info{};
        BOOL ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                                 flags, spec.environment ? block.data() : nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &info);
        auto error = ok ? Error{} : last_os_error();
        if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
        if (!ok) return fail(error);
        CloseHandle(info.hThread);
        Handle process(info.hProcess);

        SpawnedProcess spawned;
        if (!keep) return spawned;
        spawned.child = std::make_unique<Win32ChildProcess>(std::move(process), info.dwProcessId);
        if (our_in.value != nullptr) spawned.stdin_pipe = std::make_unique<Win32PipeWriter>(std::move(our_in));
        if (our_out.value != nullptr) spawned.stdout_pipe = std::make_unique<Win32PipeReader>(std::move(our_out));
        return spawned;
    }
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_win32_process_launcher() { return std::make_unique<Win32ProcessLauncher>(); }

}  // namespace kestrelon::platform
