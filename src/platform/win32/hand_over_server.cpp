// The pipe is created with PIPE_REJECT_REMOTE_CLIENTS and its first instance with
// FILE_FLAG_FIRST_PIPE_INSTANCE, though the mutex is what decides who serves it: Wine does
// not enforce that flag. When every instance holds a peer, the one that has waited longest
// is let go, so that there is always an instance a later launch can connect to.

#include "platform/win32/hand_over_server.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "platform/hand_over_message.h"
#include "platform/win32/hand_over_client.h"
#include "platform/win32/wide_text.h"
#include "support/os_error.h"

namespace kestrelon::platform::win32 {
namespace {

constexpr std::size_t pipe_instances = 16;

// One pipe instance and the peer it serves.
struct Slot {
    enum class Phase { listening, reading, answering, closed } phase = Phase::closed;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    bool connected_at_once = false;  // a peer was there before the instance listened
    HandOverDecoder decoder;
    char buffer[8192];
    ULONGLONG deadline = 0;
};

}  // namespace

struct HandOverServer::State {
    std::wstring name;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SecondLaunchHandler handler;
    HANDLE claim = nullptr;     // the server thread's once it runs
    HANDLE stop = nullptr;      // ends the server thread
    HANDLE release = nullptr;   // gives up the claim
    HANDLE released = nullptr;  // set once it is given up
    bool releasing = false;     // server thread only
    std::vector<Slot> slots;    // server thread only, once it runs
    std::thread thread;

    ~State() {
        if (stop != nullptr) SetEvent(stop);
        if (thread.joinable()) thread.join();
        close_everything();  // what the thread did not (it never started)
        for (HANDLE* event : {&stop, &release, &released}) {
            if (*event != nullptr) CloseHandle(*event);
        }
    }

    HANDLE create_instance(bool first) {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
        DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        return CreateNamedPipeW(name.c_str(), open_mode,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, 4096, max_hand_over_frame_bytes, 0, &attributes);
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
        for (Slot& slot : slots) {
            close_slot(slot);
            if (slot.overlapped.hEvent != nullptr) CloseHandle(slot.overlapped.hEvent);
            slot.overlapped.hEvent = nullptr;
        }
        slots.clear();
        if (claim != nullptr) CloseHandle(claim);
        claim = nullptr;
    }

    // Waits for the slot's next peer; a peer already connected is taken at once.
    void listen(Slot& slot) {
        slot.phase = Slot::Phase::listening;
        slot.decoder = {};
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
        if (slot.phase == Slot::Phase::reading || slot.phase == Slot::Phase::answering) {
            CancelIo(slot.pipe);
            DWORD ignored = 0;
            GetOverlappedResult(slot.pipe, &slot.overlapped, &ignored, TRUE);
        }
        if (releasing) {
            close_slot(slot);
            return;
        }
        DisconnectNamedPipe(slot.pipe);
        listen(slot);
    }

    // Never more than the message still needs, so nothing past it is taken.
    bool read_more(Slot& slot) {
        ResetEvent(slot.overlapped.hEvent);
        DWORD size = static_cast<DWORD>(std::min(slot.decoder.wanted(), sizeof slot.buffer));
        return ReadFile(slot.pipe, slot.buffer, size, nullptr, &slot.overlapped) || GetLastError() == ERROR_IO_PENDING;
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
            slot.phase = Slot::Phase::reading;
            slot.deadline = GetTickCount64() + hand_over_read_milliseconds;
            make_room(slot);
            if (!read_more(slot)) recycle(slot);
            return;
        case Slot::Phase::reading:
            if (!ok || moved == 0) {
                recycle(slot);
                return;
            }
            slot.decoder.feed(std::string_view(slot.buffer, moved));
            if (slot.decoder.state() == HandOverDecoder::State::refused) {
                recycle(slot);
            } else if (slot.decoder.state() == HandOverDecoder::State::complete) {
                slot.phase = Slot::Phase::answering;
                ResetEvent(slot.overlapped.hEvent);
                if (!WriteFile(slot.pipe, &hand_over_ack, 1, nullptr, &slot.overlapped) &&
                    GetLastError() != ERROR_IO_PENDING) {
                    recycle(slot);
                }
            } else if (!read_more(slot)) {
                recycle(slot);
            }
            return;
        case Slot::Phase::answering: {
            // Delivered only when the sender was still there to hear that it was: a launch
            // that gave up waiting has already told its user that it failed.
            HandOver message = std::move(slot.decoder.message());
            slot.phase = Slot::Phase::listening;  // nothing of it is pending any more
            recycle(slot);
            if (ok && moved == 1 && handler) {
                handler(std::move(message.arguments), std::filesystem::path(widen(message.working_directory)));
            }
            return;
        }
        }
    }

    // When every instance holds a peer, the one that has waited longest goes, so that a
    // later launch always finds an instance to connect to.
    void make_room(const Slot& arriving) {
        Slot* oldest = nullptr;
        for (Slot& slot : slots) {
            if (slot.phase == Slot::Phase::listening) return;
            if (&slot == &arriving || slot.phase == Slot::Phase::closed || slot.phase == Slot::Phase::answering) continue;
            if (oldest == nullptr || slot.deadline < oldest->deadline) oldest = &slot;
        }
        if (oldest != nullptr && !releasing) recycle(*oldest);
    }

    void give_up_claim() {
        // A peer that has just connected came while this was the running instance: it is read.
        for (Slot& slot : slots) {
            if (slot.phase == Slot::Phase::listening && WaitForSingleObject(slot.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
                advance(slot);
            }
        }
        releasing = true;
        for (Slot& slot : slots) {
            if (slot.phase == Slot::Phase::listening) close_slot(slot);
        }
        if (claim != nullptr) CloseHandle(claim);
        claim = nullptr;
        SetEvent(released);
    }

    void serve() {
        for (;;) {
            std::vector<HANDLE> events{stop};
            if (!releasing) events.push_back(release);
            ULONGLONG next_deadline = ~0ULL;
            bool serving = false;
            for (Slot& slot : slots) {
                if (slot.phase == Slot::Phase::closed) continue;
                serving = true;
                events.push_back(slot.overlapped.hEvent);
                if (slot.phase != Slot::Phase::listening) next_deadline = std::min(next_deadline, slot.deadline);
            }
            if (!serving) break;  // released, and the last peer served
            DWORD wait = next_deadline == ~0ULL ? INFINITE : milliseconds_until(next_deadline);
            DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, wait);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
            if (!releasing && WaitForSingleObject(release, 0) == WAIT_OBJECT_0) give_up_claim();
            // Every slot whose step has completed, in turn, so that none waits behind another.
            for (Slot& slot : slots) {
                if (slot.phase != Slot::Phase::closed && WaitForSingleObject(slot.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
                    advance(slot);
                }
            }
            ULONGLONG now = GetTickCount64();
            for (Slot& slot : slots) {
                bool reading = slot.phase != Slot::Phase::listening && slot.phase != Slot::Phase::closed;
                if (reading && now >= slot.deadline) recycle(slot);
            }
        }
        close_everything();
    }
};

HandOverServer::HandOverServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HandOverServer::~HandOverServer() = default;

Result<std::unique_ptr<HandOverServer>> HandOverServer::start(std::wstring pipe_name, PSECURITY_DESCRIPTOR descriptor,
                                                              HANDLE claim, SecondLaunchHandler handler) {
    auto state = std::make_unique<State>();
    state->name = std::move(pipe_name);
    state->descriptor = descriptor;
    state->claim = claim;
    state->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state->released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (state->stop == nullptr || state->release == nullptr || state->released == nullptr) return fail(last_os_error());
    state->slots.resize(pipe_instances);
    for (std::size_t i = 0; i < state->slots.size(); ++i) {
        Slot& slot = state->slots[i];
        slot.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (slot.overlapped.hEvent == nullptr) return fail(last_os_error());
        slot.pipe = state->create_instance(i == 0);
        if (slot.pipe == INVALID_HANDLE_VALUE) return fail(last_os_error());
        state->listen(slot);
    }
    state->handler = std::move(handler);
    state->thread = std::thread(&State::serve, state.get());
    return std::unique_ptr<HandOverServer>(new HandOverServer(std::move(state)));
}

void HandOverServer::release() {
    SetEvent(state_->release);
    WaitForSingleObject(state_->released, 2000);
}

}  // namespace kestrelon::platform::win32
