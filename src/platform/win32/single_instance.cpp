// One instance per user and session on Windows. A named mutex in the session's namespace
// decides who is the running instance (its creator); it then serves a named pipe whose
// name carries the user's SID and the session id and whose security descriptor admits
// only that user (hand_over_server.cpp). A later launch writes its argument vector into
// the pipe and ends (hand_over_client.cpp), once it has checked that the pipe's server
// runs as the same user: any user can create a pipe under a name.

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/hand_over_message.h"
#include "platform/single_instance_meeting.h"
#include "platform/win32/hand_over_client.h"
#include "platform/win32/hand_over_server.h"
#include "platform/win32/pipe_server_user.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

constexpr DWORD retry_pause_ms = 50;

Result<std::wstring> sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return fail(last_os_error());
    std::wstring value(text);
    LocalFree(text);
    return value;
}

class NamedPipeSingleInstance final : public SingleInstanceMeeting {
public:
    NamedPipeSingleInstance(std::wstring identifier, std::chrono::milliseconds wait)
        : identifier_(std::move(identifier)), wait_(wait) {}

    ~NamedPipeSingleInstance() override {
        server_.reset();  // before the descriptor its instances are made with
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }

    Result<> prepare() override {
        if (!pipe_name_.empty()) return {};
        auto user = win32::process_user_sid(GetCurrentProcess());
        if (!user) return fail(user.error());
        user_ = std::move(*user);
        auto sid = sid_text(user_.data());
        if (!sid) return fail(sid.error());
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        // Protected DACL: full access for this user alone.
        std::wstring sddl = L"D:P(A;;GA;;;" + *sid + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
            return fail(last_os_error());
        }
        pipe_name_ = L"\\\\.\\pipe\\" + identifier_ + L"-" + *sid + L"-" + std::to_wstring(session);
        mutex_name_ = L"Local\\" + identifier_ + L"-" + *sid;
        return {};
    }

    void release() override {
        if (server_) server_->release();
    }

private:
    Result<Meeting> meet(const std::vector<std::string>& arguments, SecondLaunchHandler* handler) override {
        if (auto prepared = prepare(); !prepared) return fail(prepared.error());
        std::optional<std::string> frame;  // made once another instance holds the claim

        // The running instance may still be creating its pipe, or be gone (or have given
        // up its claim) by the time this launch connects: until the deadline each round
        // asks the mutex again, then the pipe.
        ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_.count());
        for (;;) {
            if (handler == nullptr) {  // only looked at: the mutex is looked for, never made
                HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name_.c_str());
                DWORD code = GetLastError();
                if (existing == nullptr && code == ERROR_FILE_NOT_FOUND) return Meeting::nobody_running;
                if (existing == nullptr) return fail(os_error(static_cast<int>(code)));
                CloseHandle(existing);
            } else {
                SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor_, FALSE};
                HANDLE mutex = CreateMutexW(&attributes, FALSE, mutex_name_.c_str());
                DWORD code = GetLastError();
                if (mutex == nullptr) return fail(os_error(static_cast<int>(code)));
                if (code != ERROR_ALREADY_EXISTS) {
                    auto server = win32::HandOverServer::start(pipe_name_, descriptor_, mutex, std::move(*handler));
                    if (!server) return fail(server.error());
                    server_ = std::move(*server);
                    return Meeting::claimed;
                }
                CloseHandle(mutex);
            }
            if (!frame) {
                std::wstring cwd(MAX_PATH, L'\0');
                cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
                auto encoded = encode_hand_over(arguments, win32::narrow(cwd));
                if (!encoded) return fail(encoded.error());
                frame = std::move(*encoded);
            }
            win32::HandOverOutcome outcome = win32::send_hand_over(pipe_name_, user_.data(), *frame, deadline);
            switch (outcome.attempt) {
            case win32::HandOverAttempt::acknowledged:
                return Meeting::handed_over;
            case win32::HandOverAttempt::unanswered:
                return fail(hand_over_unanswered);
            case win32::HandOverAttempt::foreign:
                return fail(outcome.refusal);
            case win32::HandOverAttempt::unreachable:
                break;
            }
            if (GetTickCount64() >= deadline) return fail(hand_over_unanswered);
            Sleep(std::min(retry_pause_ms, win32::milliseconds_until(deadline)));
        }
    }

    std::wstring identifier_;
    std::chrono::milliseconds wait_;
    std::string user_;  // this process's user, a SID
    std::wstring pipe_name_;
    std::wstring mutex_name_;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;  // every pipe instance is made with it
    std::unique_ptr<win32::HandOverServer> server_;  // while this is the running instance
};

}  // namespace

std::unique_ptr<SingleInstance> make_win32_single_instance(const std::string& identifier,
                                                           std::chrono::milliseconds wait) {
    return std::make_unique<NamedPipeSingleInstance>(win32::widen(identifier), wait);
}

}  // namespace kestrelon::platform
