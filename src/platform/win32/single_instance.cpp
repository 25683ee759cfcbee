// One instance per user and session on Windows. A named mutex in the session's namespace
// decides who is the primary (its creator); the primary then serves a named pipe whose
// name carries the user's SID and the session id and whose security descriptor admits
// only that user. A later launch writes its argument vector into the pipe and ends,
// once it has checked that the pipe's server runs as the same user (any user can create
// a pipe under a name, the first one to do so included).
// (The pipe's first instance is also created with FILE_FLAG_FIRST_PIPE_INSTANCE, but the
// mutex is what decides: Wine does not enforce that flag.)
//
// Both ends use overlapped I/O with deadlines. The primary's server thread keeps a pool
// of pipe instances, each reading its own peer within a time and size bound, so a peer
// that connects and writes nothing holds up nobody; a later launch's whole hand-over
// (finding a free instance, writing, the acknowledgement) ends within its bound.

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/hand_over.h"
#include "platform/win32/pipe_server_user.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

using win32::max_hand_over_bytes;

// Pipe instances served at once. When all hold a peer, the one that has waited longest
// is let go, so that there is always an instance a later launch can connect to.
constexpr std::size_t pipe_instances = 16;
constexpr ULONGLONG read_limit_ms = 2000;
constexpr DWORD retry_pause_ms = 50;
const std::string no_answer = "the running instance does not answer";

Result<std::wstring> sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return fail(last_os_error());
    std::wstring value(text);
    LocalFree(text);
    return value;
}

DWORD milliseconds_until(ULONGLONG deadline) {
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7fffffff));
}

// One overlapped transfer of exactly `size` bytes on the client's pipe, by `deadline`.
bool transfer_by(HANDLE pipe, bool writing, void* data, DWORD size, ULONGLONG deadline) {
    auto* bytes = static_cast<char*>(data);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return false;
    bool done = true;
    while (size > 0) {
        ResetEvent(overlapped.hEvent);
        BOOL started = writing ? WriteFile(pipe, bytes, size, nullptr, &overlapped)
                               : ReadFile(pipe, bytes, size, nullptr, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            done = false;
            break;
        }
        if (WaitForSingleObject(overlapped.hEvent, milliseconds_until(deadline)) != WAIT_OBJECT_0) {
            CancelIo(pipe);
        }
        DWORD moved = 0;
        if (!GetOverlappedResult(pipe, &overlapped, &moved, TRUE) || moved == 0) {
            done = false;
            break;
        }
        bytes += moved;
        size -= moved;
    }
    CloseHandle(overlapped.hEvent);
    return done;
}

class NamedPipeSingleInstance : public SingleInstance {
public:
    NamedPipeSingleInstance(std::wstring identifier, std::chrono::milliseconds wait)
        : identifier_(std::move(identifier)), wait_(wait) {}

    ~NamedPipeSingleInstance() override {
        stop_serving();
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }

    Result<> prepare() override {
        if (!name_.empty()) return {};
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
        name_ = L"\\\\.\\pipe\\" + identifier_ + L"-" + *sid + L"-" + std::to_wstring(session);
        mutex_name_ = L"Local\\" + identifier_ + L"-" + *sid;
        return {};
    }

    Result<Role> acquire(const std::vector<std::string>& arguments, SecondLaunchHandler handler) override {
        if (auto prepared = prepare(); !prepared) return fail(prepared.error());
        std::wstring cwd(MAX_PATH, L'\0');
        cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
        std::string payload = win32::encode_hand_over(arguments, win32::narrow(cwd));
        if (payload.size() > max_hand_over_bytes) return fail("the launch arguments are too long to hand over");

        // The primary may still be creating its pipe, or be gone (or have given up its
        // claim) by the time this launch connects: until the deadline each round asks
        // the mutex again, then the pipe.
        ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_.count());
        for (;;) {
            SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor_, FALSE};
            HANDLE mutex = CreateMutexW(&attributes, FALSE, mutex_name_.c_str());
            DWORD code = GetLastError();
            if (mutex == nullptr) return fail(os_error(static_cast<int>(code)));
            if (code != ERROR_ALREADY_EXISTS) {
                mutex_ = mutex;
                if (auto serving = start_serving(std::move(handler)); !serving) return fail(serving.error());
                return Role::primary;
            }
            CloseHandle(mutex);
            Error refusal{""};
            switch (hand_over(payload, deadline, refusal)) {
            case Attempt::acknowledged:
                return Role::handed_over;
            case Attempt::unanswered:
                return fail(no_answer);
            case Attempt::foreign:
                return fail(refusal);
            case Attempt::unreachable:
                break;
            }
            if (GetTickCount64() >= deadline) return fail(no_answer);
            Sleep(std::min(retry_pause_ms, milliseconds_until(deadline)));
        }
    }

    void release() override {
        // The server thread closes its listening instances first, so that no later
        // launch reaches this process, then the mutex, so that the next launch becomes
        // the primary; peers it is reading are still served, and not waited for here.
        if (release_ == nullptr || !server_.joinable()) return;
        SetEvent(release_);
        WaitForSingleObject(released_, 2000);
    }

private:
    enum class Attempt { acknowledged, unanswered, unreachable, foreign };

    // One pipe instance and the peer it serves.
    struct Slot {
        enum class Phase { listening, reading_length, reading_payload, answering, closed } phase = Phase::closed;
        HANDLE pipe = INVALID_HANDLE_VALUE;
        OVERLAPPED overlapped{};
        bool connected_at_once = false;  // a peer was there before the instance listened
        std::uint32_t length = 0;
        std::string payload;
        DWORD have = 0;  // bytes of the current read already in
        ULONGLONG deadline = 0;
        char ack = 1;
        std::optional<win32::HandOver> message;
    };

    // `refusal` says why for a pipe whose server is not, or cannot be shown to be, this user's.
    Attempt hand_over(const std::string& payload, ULONGLONG deadline, Error& refusal) {
        // Every instance may hold a peer for a moment: wait for one, a second at a time.
        if (!WaitNamedPipeW(name_.c_str(), std::max<DWORD>(1, std::min<DWORD>(1000, milliseconds_until(deadline))))) {
            return Attempt::unreachable;
        }
        HANDLE pipe = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return Attempt::unreachable;
        // Nothing of this launch (its arguments, its working folder) goes to another user,
        // nor to a server whose user cannot be told.
        if (auto ours = win32::pipe_served_by(pipe, user_.data()); !ours || !*ours) {
            CloseHandle(pipe);
            refusal = ours ? Error{"the pipe " + win32::narrow(name_) + " belongs to another user"}
                           : Error{"the user of the pipe " + win32::narrow(name_) + " could not be checked: " +
                                   ours.error().text};
            return Attempt::foreign;
        }
        std::string frame(sizeof(std::uint32_t), '\0');
        auto length = static_cast<std::uint32_t>(payload.size());
        std::memcpy(frame.data(), &length, sizeof length);
        frame += payload;
        char ack = 0;
        bool delivered = transfer_by(pipe, true, frame.data(), static_cast<DWORD>(frame.size()), deadline) &&
                         transfer_by(pipe, false, &ack, 1, deadline) && ack == 1;
        CloseHandle(pipe);
        return delivered ? Attempt::acknowledged : Attempt::unanswered;
    }

    Result<> start_serving(SecondLaunchHandler handler) {
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        released_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (stop_ == nullptr || release_ == nullptr || released_ == nullptr) return fail(last_os_error());
        slots_.resize(pipe_instances);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            Slot& slot = slots_[i];
            slot.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (slot.overlapped.hEvent == nullptr) return fail(last_os_error());
            slot.pipe = create_instance(i == 0);
            if (slot.pipe == INVALID_HANDLE_VALUE) return fail(last_os_error());
            listen(slot);
        }
        handler_ = std::move(handler);
        server_ = std::thread(&NamedPipeSingleInstance::serve, this);
        return {};
    }

    void stop_serving() {
        if (stop_ != nullptr) SetEvent(stop_);
        if (server_.joinable()) server_.join();
        close_everything();  // what the thread did not (it never started)
        for (HANDLE* event : {&stop_, &release_, &released_}) {
            if (*event != nullptr) CloseHandle(*event);
            *event = nullptr;
        }
    }

    void close_slot(Slot& slot) {
        if (slot.pipe != INVALID_HANDLE_VALUE) {
            CancelIoEx(slot.pipe, nullptr);
            DWORD ignored = 0;
            if (slot.phase != Slot::Phase::closed) GetOverlappedResult(slot.pipe, &slot.overlapped, &ignored, TRUE);
            CloseHandle(slot.pipe);
            slot.pipe = INVALID_HANDLE_VALUE;
        }
        slot.phase = Slot::Phase::closed;
    }

    void close_everything() {
        for (Slot& slot : slots_) {
            close_slot(slot);
            if (slot.overlapped.hEvent != nullptr) CloseHandle(slot.overlapped.hEvent);
            slot.overlapped.hEvent = nullptr;
        }
        slots_.clear();
        if (mutex_ != nullptr) CloseHandle(mutex_);
        mutex_ = nullptr;
    }

    HANDLE create_instance(bool first) {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor_, FALSE};
        DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        return CreateNamedPipeW(name_.c_str(), open_mode,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, 4096, max_hand_over_bytes, 0, &attributes);
    }

    // Waits for the slot's next peer; a peer already connected is taken at once.
    void listen(Slot& slot) {
        slot.phase = Slot::Phase::listening;
        slot.message.reset();
        slot.payload.clear();
        for (int attempt = 0; attempt < 2; ++attempt) {
            ResetEvent(slot.overlapped.hEvent);
            BOOL connected = ConnectNamedPipe(slot.pipe, &slot.overlapped);
            DWORD error = GetLastError();
            if (!connected && error == ERROR_IO_PENDING) return;
            if (connected || error == ERROR_PIPE_CONNECTED) {
                slot.connected_at_once = true;
                SetEvent(slot.overlapped.hEvent);
                return;
            }
            // A peer that came and went before the instance listened.
            DisconnectNamedPipe(slot.pipe);
        }
        close_slot(slot);
    }

    // Ends the slot's peer and makes the instance listen again (or closes it once this
    // instance has given up its claim).
    void recycle(Slot& slot) {
        if (slot.phase == Slot::Phase::reading_length || slot.phase == Slot::Phase::reading_payload ||
            slot.phase == Slot::Phase::answering) {
            CancelIo(slot.pipe);
            DWORD ignored = 0;
            GetOverlappedResult(slot.pipe, &slot.overlapped, &ignored, TRUE);
        }
        if (releasing_) {
            close_slot(slot);
            return;
        }
        DisconnectNamedPipe(slot.pipe);
        listen(slot);
    }

    bool start_read(Slot& slot, void* into, DWORD size) {
        ResetEvent(slot.overlapped.hEvent);
        return ReadFile(slot.pipe, into, size, nullptr, &slot.overlapped) || GetLastError() == ERROR_IO_PENDING;
    }

    bool continue_reading(Slot& slot) {
        if (slot.phase == Slot::Phase::reading_length) {
            return start_read(slot, reinterpret_cast<char*>(&slot.length) + slot.have, sizeof slot.length - slot.have);
        }
        return start_read(slot, slot.payload.data() + slot.have, slot.length - slot.have);
    }

    // The slot's last operation has completed (or failed): moves it on by one step.
    void advance(Slot& slot) {
        DWORD moved = 0;
        bool ok = slot.connected_at_once || GetOverlappedResult(slot.pipe, &slot.overlapped, &moved, FALSE);
        slot.connected_at_once = false;
        switch (slot.phase) {
        case Slot::Phase::closed:
            return;
        case Slot::Phase::listening:
            if (!ok) {
                recycle(slot);
                return;
            }
            slot.phase = Slot::Phase::reading_length;
            slot.have = 0;
            slot.deadline = GetTickCount64() + read_limit_ms;
            make_room(slot);
            if (!continue_reading(slot)) recycle(slot);
            return;
        case Slot::Phase::reading_length:
        case Slot::Phase::reading_payload:
            if (!ok || moved == 0) {
                recycle(slot);
                return;
            }
            slot.have += moved;
            if (slot.phase == Slot::Phase::reading_length && slot.have == sizeof slot.length) {
                if (!win32::acceptable_hand_over_length(slot.length)) {
                    recycle(slot);
                    return;
                }
                slot.phase = Slot::Phase::reading_payload;
                slot.payload.assign(slot.length, '\0');
                slot.have = 0;
            } else if (slot.phase == Slot::Phase::reading_payload && slot.have == slot.length) {
                slot.message = win32::decode_hand_over(slot.payload);
                if (!slot.message) {  // not a well-formed argument vector: dropped
                    recycle(slot);
                    return;
                }
                slot.phase = Slot::Phase::answering;
                ResetEvent(slot.overlapped.hEvent);
                if (!WriteFile(slot.pipe, &slot.ack, 1, nullptr, &slot.overlapped) && GetLastError() != ERROR_IO_PENDING) {
                    recycle(slot);
                }
                return;
            }
            if (!continue_reading(slot)) recycle(slot);
            return;
        case Slot::Phase::answering: {
            // Delivered only when the sender was still there to hear that it was: a launch
            // that gave up waiting has already told its user that it failed.
            std::optional<win32::HandOver> message = std::move(slot.message);
            slot.phase = Slot::Phase::listening;  // nothing of it is pending any more
            recycle(slot);
            if (ok && moved == 1 && message && handler_) {
                handler_(std::move(message->arguments), std::filesystem::path(win32::widen(message->working_directory)));
            }
            return;
        }
        }
    }

    // When every instance holds a peer, the one that has waited longest goes, so that a
    // later launch always finds an instance to connect to.
    void make_room(const Slot& arriving) {
        Slot* oldest = nullptr;
        for (Slot& slot : slots_) {
            if (slot.phase == Slot::Phase::listening) return;
            if (&slot == &arriving || slot.phase == Slot::Phase::closed || slot.phase == Slot::Phase::answering) continue;
            if (oldest == nullptr || slot.deadline < oldest->deadline) oldest = &slot;
        }
        if (oldest != nullptr && !releasing_) recycle(*oldest);
    }

    void give_up_claim() {
        // A peer that has just connected came while this was the primary: it is read.
        for (Slot& slot : slots_) {
            if (slot.phase == Slot::Phase::listening && WaitForSingleObject(slot.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
                advance(slot);
            }
        }
        releasing_ = true;
        for (Slot& slot : slots_) {
            if (slot.phase == Slot::Phase::listening) close_slot(slot);
        }
        if (mutex_ != nullptr) CloseHandle(mutex_);
        mutex_ = nullptr;
        SetEvent(released_);
    }

    void serve() {
        for (;;) {
            std::vector<HANDLE> events{stop_};
            if (!releasing_) events.push_back(release_);
            ULONGLONG next_deadline = ~0ULL;
            bool serving = false;
            for (Slot& slot : slots_) {
                if (slot.phase == Slot::Phase::closed) continue;
                serving = true;
                events.push_back(slot.overlapped.hEvent);
                if (slot.phase != Slot::Phase::listening) next_deadline = std::min(next_deadline, slot.deadline);
            }
            if (!serving) break;  // released, and the last peer served
            DWORD wait = next_deadline == ~0ULL ? INFINITE : milliseconds_until(next_deadline);
            DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, wait);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
            if (!releasing_ && WaitForSingleObject(release_, 0) == WAIT_OBJECT_0) give_up_claim();
            // Every slot whose step has completed, in turn, so that none waits behind another.
            for (Slot& slot : slots_) {
                if (slot.phase != Slot::Phase::closed && WaitForSingleObject(slot.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
                    advance(slot);
                }
            }
            ULONGLONG now = GetTickCount64();
            for (Slot& slot : slots_) {
                bool reading = slot.phase != Slot::Phase::listening && slot.phase != Slot::Phase::closed;
                if (reading && now >= slot.deadline) recycle(slot);
            }
        }
        close_everything();
    }

    std::wstring identifier_;
    std::chrono::milliseconds wait_;
    std::string user_;  // this process's user, a SID
    std::wstring name_;
    std::wstring mutex_name_;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;  // every new instance uses it
    HANDLE mutex_ = nullptr;                     // held while this is the primary; the server thread's once it runs
    HANDLE stop_ = nullptr;                      // ends the server thread
    HANDLE release_ = nullptr;                   // gives up the claim
    HANDLE released_ = nullptr;                  // set once it is given up
    bool releasing_ = false;                     // server thread only
    std::vector<Slot> slots_;                    // server thread only, once it runs
    SecondLaunchHandler handler_;
    std::thread server_;
};

}  // namespace

std::unique_ptr<SingleInstance> make_win32_single_instance(const std::string& identifier,
                                                           std::chrono::milliseconds wait) {
    return std::make_unique<NamedPipeSingleInstance>(win32::widen(identifier), wait);
}

}  // namespace kestrelon::platform
