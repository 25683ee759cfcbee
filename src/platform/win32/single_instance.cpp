// One instance per user and session on Windows. A named mutex in the session's namespace
// decides who is the primary (its creator); the primary then serves a named pipe whose
// name carries the user's SID and the session id and whose security descriptor admits
// only that user. A later launch writes its argument vector into the pipe and ends.
// (The pipe's first instance is also created with FILE_FLAG_FIRST_PIPE_INSTANCE, but the
// mutex is what decides: Wine does not enforce that flag.)

#include <windows.h>
#include <sddl.h>

#include <array>
#include <cstdint>
#include <thread>

#include "platform/win32/hand_over.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

using win32::max_hand_over_bytes;

Result<std::wstring> user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return fail(last_os_error());
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        auto error = last_os_error();
        CloseHandle(token);
        return fail(error);
    }
    CloseHandle(token);
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return fail(last_os_error());
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

bool read_exact(HANDLE pipe, void* data, DWORD size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, bytes, size, &got, nullptr) || got == 0) return false;
        bytes += got;
        size -= got;
    }
    return true;
}

bool write_exact(HANDLE pipe, const void* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(pipe, data, size, &written, nullptr) && written == size;
}

class NamedPipeSingleInstance : public SingleInstance {
public:
    explicit NamedPipeSingleInstance(std::wstring identifier) : identifier_(std::move(identifier)) {}
    ~NamedPipeSingleInstance() override = default;

    Result<Role> acquire(const std::vector<std::string>& arguments, SecondLaunchHandler handler) override {
        auto sid = user_sid();
        if (!sid) return fail(sid.error());
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        name_ = L"\\\\.\\pipe\\" + identifier_ + L"-" + *sid + L"-" + std::to_wstring(session);
        // Protected DACL: full access for this user alone.
        std::wstring sddl = L"D:P(A;;GA;;;" + *sid + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
            return fail(last_os_error());
        }

        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor_, FALSE};
        std::wstring mutex_name = L"Local\\" + identifier_ + L"-" + *sid;
        // Held until the process ends; its end frees the name for the next launch.
        HANDLE mutex = CreateMutexW(&attributes, FALSE, mutex_name.c_str());
        DWORD code = GetLastError();
        if (mutex == nullptr) return fail(os_error(static_cast<int>(code)));
        if (code != ERROR_ALREADY_EXISTS) {
            HANDLE first = create_instance(true);
            if (first == INVALID_HANDLE_VALUE) return fail(last_os_error());
            std::thread(&NamedPipeSingleInstance::serve, this, first, std::move(handler)).detach();
            return Role::primary;
        }
        CloseHandle(mutex);
        // The primary may still be creating its pipe: give it a few seconds.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (hand_over(arguments)) return Role::handed_over;
            Sleep(50);
        }
        return fail("the running instance does not answer");
    }

private:
    HANDLE create_instance(bool first) {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor_, FALSE};
        DWORD open_mode = PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        return CreateNamedPipeW(name_.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, 4096, max_hand_over_bytes, 0, &attributes);
    }

    bool hand_over(const std::vector<std::string>& arguments) {
        if (!WaitNamedPipeW(name_.c_str(), 2000)) return false;
        HANDLE pipe = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return false;
        std::wstring cwd(MAX_PATH, L'\0');
        cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
        std::string payload = win32::encode_hand_over(arguments, win32::narrow(cwd));
        auto length = static_cast<std::uint32_t>(payload.size());
        char ack = 0;
        bool delivered = length <= max_hand_over_bytes && write_exact(pipe, &length, sizeof length) &&
                         write_exact(pipe, payload.data(), length) && read_exact(pipe, &ack, 1) && ack == 1;
        CloseHandle(pipe);
        return delivered;
    }

    // Always keeps one instance of the pipe open, so a launch never finds it missing
    // while the primary lives and never becomes a second primary.
    void serve(HANDLE current, SecondLaunchHandler handler) {
        for (;;) {
            BOOL connected = ConnectNamedPipe(current, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            HANDLE next = create_instance(false);
            if (connected) receive(current, handler);
            DisconnectNamedPipe(current);
            CloseHandle(current);
            if (next == INVALID_HANDLE_VALUE) return;
            current = next;
        }
    }

    void receive(HANDLE pipe, const SecondLaunchHandler& handler) {
        std::uint32_t length = 0;
        if (!read_exact(pipe, &length, sizeof length) || !win32::acceptable_hand_over_length(length)) return;
        std::string payload(length, '\0');
        if (!read_exact(pipe, payload.data(), length)) return;
        auto message = win32::decode_hand_over(payload);
        if (!message) return;  // not a well-formed argument vector: dropped
        char ack = 1;
        write_exact(pipe, &ack, 1);
        handler(std::move(message->arguments), std::filesystem::path(win32::widen(message->working_directory)));
    }

    std::wstring identifier_;
    std::wstring name_;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;  // kept for the process's life: every new instance uses it
};

}  // namespace

std::unique_ptr<SingleInstance> make_win32_single_instance(const std::string& identifier) {
    return std::make_unique<NamedPipeSingleInstance>(win32::widen(identifier));
}

}  // namespace kestrelon::platform
