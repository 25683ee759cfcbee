// Child processes on Windows: CreateProcessW with an explicit list of inherited handles,
// so the engine receives its three standard handles and nothing else of the shell. The
// shell writes to a child's standard input with overlapped I/O, so a write can end at its
// deadline when the child stops reading.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/win32/command_line.h"
#include "platform/win32/windows_backend.h"
#include "platform/win32/wide_text.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

using win32::narrow;
using win32::widen;

// Sole owner of a kernel handle: it can be moved but not copied, so a handle is closed once.
// INVALID_HANDLE_VALUE is stored as null, which lets callers test a failed CreateFileW and a
// failed CreateEventW in the same way.
struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(Handle&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        // Without this test, assigning a Handle to itself would close the handle it is meant to
        // keep.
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

// Rounds up, so 0.4 ms left waits 1 ms instead of polling with 0. A deadline in the past gives 0,
// and the upper bound stays one below INFINITE so that a distant deadline never turns into a wait
// without end.
DWORD milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1));
}

// Writes through an overlapped handle, so a write the reader does not take in time can be
// cancelled at its deadline; the pipe keeps whatever it had taken by then.
class Win32PipeWriter : public PipeWriter {
public:
    Win32PipeWriter(Handle handle, Handle event) : handle_(std::move(handle)), event_(std::move(event)) {}
    // Returns how many bytes the pipe took. A count below bytes.size() means the deadline cut the
    // write short; errors are kept for real failures. A deadline already past still allows one
    // attempt, with a wait of 0 ms, so whatever the pipe can take at once is written.
    Result<std::size_t> write_until(std::string_view bytes, std::chrono::steady_clock::time_point deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = event_.value;
            // WriteFile counts in a DWORD, so larger input goes in pieces of at most 1 GiB: 3 GiB
            // takes three writes.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
            if (!WriteFile(handle_.value, bytes.data() + done, chunk, nullptr, &overlapped)) {
                DWORD code = GetLastError();
                // Only ERROR_IO_PENDING means a write is under way. With any other code nothing
                // was started, so there is nothing to cancel or collect.
                if (code != ERROR_IO_PENDING) return fail(os_error(static_cast<int>(code)));
                // The wait may end a little before the deadline by the monotonic clock.
                DWORD state;
                do {
                    state = WaitForSingleObject(event_.value, milliseconds_until(deadline));
                } while (state == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline);
                // Read before CancelIoEx, which may replace the thread's last error.
                DWORD wait_error = state == WAIT_FAILED ? GetLastError() : 0;
                // The buffer and the OVERLAPPED must outlive the write, so it is always
                // collected below, cancelled or not.
                if (state != WAIT_OBJECT_0) CancelIoEx(handle_.value, &overlapped);
                if (wait_error != 0) {
                    DWORD ignored = 0;
                    GetOverlappedResult(handle_.value, &overlapped, &ignored, TRUE);
                    return fail(os_error(static_cast<int>(wait_error)));
                }
            }
            DWORD written = 0;
            // Reached both by writes that finished at once and by those that were waited for. A
            // write that completes just before the cancel reaches it counts as a success, and the
            // loop goes on with the rest.
            if (!GetOverlappedResult(handle_.value, &overlapped, &written, TRUE)) {
                DWORD code = GetLastError();
                if (code == ERROR_OPERATION_ABORTED) return done + written;  // cut off at the deadline
                return fail(os_error(static_cast<int>(code)));
            }
            done += written;
        }
        return done;
    }

private:
    Handle handle_;
    Handle event_;  // manual-reset, for one write at a time
};

// A child's standard input with an overlapped end for the shell. Anonymous pipes cannot do
// overlapped I/O, so this is a named pipe with a name nobody can guess, one instance only
// and this process as its creator, opened by the child's end at once.
struct InputPipe {
    // The overlapped server end, which children do not inherit. Closing it is what ends the
    // child's input.
    Handle ours;
    Handle theirs;
    Handle event;
};

// A security descriptor whose DACL lets only this process's user in. A named pipe's
// default one also lets everyone and the anonymous account read it.
class OwnerOnlySecurity {
public:
    // Must succeed before attributes() is used. The descriptor stores pointers to the SID in user_
    // and to the list in acl_, so this object has to stay in place, neither moved nor copied,
    // until the pipe has been created.
    Result<> build() {
        HANDLE raw_token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return fail(last_os_error());
        Handle token(raw_token);
        DWORD size = 0;
        GetTokenInformation(token.value, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        if (size == 0 || !GetTokenInformation(token.value, TokenUser, user_.data(), size, &size))
            return fail(last_os_error());
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        // ACCESS_ALLOWED_ACE already includes the first four bytes of the SID, so this leaves four
        // spare: a 28-byte SID gives 8 + 12 + 28 = 48 bytes, of which 44 are used.
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        // The chain stops at the first step that fails, so the last error belongs to that step.
        // The protected flag keeps inherited entries from being added to the single one that
        // grants access.
        if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            return fail(last_os_error());
        }
        return {};
    }
    SECURITY_ATTRIBUTES attributes() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE}; }

private:
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
};

// The server end has to exist before the child's end can open it by name. Only the child's end is
// created with `inheritable`. A failure at a later step closes the ends already made, since each
// sits in a Handle.
Result<InputPipe> make_input_pipe(SECURITY_ATTRIBUTES& inheritable) {
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    // For process 4120 the first name starts with kestrelon-stdin-4120-0- and ends in two random
    // numbers. The serial keeps names apart within this process.
    std::wstring name = L"\\\\.\\pipe\\kestrelon-stdin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(serial.fetch_add(1)) + L"-" + std::to_wstring(random()) +
                        std::to_wstring(random());
    constexpr DWORD buffer_size = 65536;  // about what a pipe holds on Linux
    OwnerOnlySecurity security;
    if (auto built = security.build(); !built) return fail(built.error());
    SECURITY_ATTRIBUTES owner_only = security.attributes();
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail if the name already exists, instead of
    // joining somebody else's pipe. With a limit of one instance, no second client can connect
    // once the child's end is open.
    Handle ours(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 buffer_size, buffer_size, 0, &owner_only));
    if (ours.value == nullptr) return fail(last_os_error());
    // The same rights and blocking mode as the read end of an anonymous pipe.
    Handle theirs(CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, &inheritable, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    // Opening the name has already connected the two ends, so the pipe can be written to without a
    // call to ConnectNamedPipe.
    if (theirs.value == nullptr) return fail(last_os_error());
    // Manual-reset, because the wait in write_until would clear an auto-reset event before
    // GetOverlappedResult looks at the same write.
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (event.value == nullptr) return fail(last_os_error());
    return InputPipe{std::move(ours), std::move(theirs), std::move(event)};
}

class Win32PipeReader : public PipeReader {
public:
    explicit Win32PipeReader(Handle handle) : handle_(std::move(handle)) {}
    // Blocks while the pipe is empty and may return fewer bytes than the buffer holds. Callers
    // take 0 as the end of the stream, which comes once every copy of the write end is closed.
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
        // A negative limit becomes a plain poll, and a huge one stays below INFINITE, which would
        // wait forever.
        auto ms = std::clamp<long long>(limit.count(), 0, INFINITE - 1);
        return wait_ms(static_cast<DWORD>(ms));
    }

    Result<int> wait() override {
        auto result = wait_ms(INFINITE);
        if (!result) return fail(result.error());
        // An endless wait does not time out, so the value is there and -1 is only a fallback.
        return result->value_or(-1);
    }

    long pid() const override { return static_cast<long>(pid_); }

private:
    // An empty optional means the process is still running. The exit code is read only after the
    // handle is signalled, because GetExitCodeProcess gives 259 for a running process too. The
    // cast to int makes high codes negative: 0xC0000005 comes back as -1073741819.
    Result<std::optional<int>> wait_ms(DWORD ms) {
        DWORD state = WaitForSingleObject(process_.value, ms);
        if (state == WAIT_TIMEOUT) return std::optional<int>{};
        if (state != WAIT_OBJECT_0) return fail(last_os_error());
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.value, &code)) return fail(last_os_error());
        return std::optional<int>{static_cast<int>(code)};
    }

    // While this handle is open Windows does not give the id to another process, so pid_ keeps
    // naming this child.
    Handle process_;
    DWORD pid_;
};

// Sorted, double-NUL-terminated UTF-16 block, as CreateProcessW expects.
std::wstring environment_block(const Environment& environment) {
    std::vector<std::wstring> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) entries.push_back(widen(name) + L"=" + widen(value));
    // Case is ignored because Windows ignores it in variable names.
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block.push_back(L'\0');
    }
    // A=1 and B=2 become A=1, NUL, B=2, NUL, NUL. With no entries this is the only NUL pushed, and
    // the string's own terminator supplies the second.
    block.push_back(L'\0');
    return block;
}

class Win32ProcessLauncher : public ProcessLauncher {
public:
    Result<SpawnedProcess> spawn(const ProcessSpec& description) override { return start(description, true); }

    Result<> spawn_detached(const ProcessSpec& description) override {
        // With `keep` false the shell's pipe ends close too, so a stream given as a pipe has
        // nobody at the other end.
        auto started = start(description, false);
        if (!started) return fail(started.error());
        return {};  // the handles close with `started`: nobody waits for the process
    }

    Environment current_environment() override {
        Environment environment;
        wchar_t* block = GetEnvironmentStringsW();
        if (block == nullptr) return environment;
        // Each step skips one entry and its NUL; an empty entry marks the end of the block.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            std::wstring_view text(entry);
            // Names may begin with '=' (the per-drive folders), so look for it after that.
            size_t equals = text.find(L'=', 1);
            if (equals == std::wstring_view::npos) continue;
            // For =C:=C:\work the search finds index 3, which gives the name =C: and the value
            // C:\work.
            environment.emplace_back(narrow(text.substr(0, equals)), narrow(text.substr(equals + 1)));
        }
        // `text` is only a view into the block, so the block is freed after the last entry has
        // been converted.
        FreeEnvironmentStringsW(block);
        return environment;
    }

    Result<std::filesystem::path> current_executable() override { return win32::module_path(); }

private:
    // Opens the three streams, limits inheritance to them, starts the process and then, if `keep`
    // is set, hands the shell's ends to the caller. What is opened on the way sits in Handle
    // objects, so an early return closes it.
    Result<SpawnedProcess> start(const ProcessSpec& description, bool keep) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // The child's ends close when this function returns, and they have to: as long as the
        // shell held the write end of the child's output, the reader would never see that pipe
        // break.
        Handle child_in, child_out, child_err, our_in, our_in_event, our_out;

        auto open_stream = [&](const StreamSpec& stream, DWORD std_id, bool is_input, Handle& child,
                               Handle& ours) -> Result<> {
            switch (stream.kind) {
                case StreamSpec::Kind::inherit: {
                    HANDLE own = GetStdHandle(std_id);
                    // No handle of our own is not an error: the child simply starts without this
                    // stream.
                    if (own == nullptr || own == INVALID_HANDLE_VALUE) return {};
                    HANDLE copy = nullptr;
                    // The copy is made inheritable, which the original may not be, and it can be
                    // closed later without closing the shell's own standard handle.
                    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                                         DUPLICATE_SAME_ACCESS)) {
                        return {};  // a GUI process may have no usable standard handle
                    }
                    child = Handle(copy);
                    return {};
                }
                case StreamSpec::Kind::null: {
                    // Opened for reading and writing, so the same case serves input and output.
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
                    if (is_input) {
                        auto pipe = make_input_pipe(inheritable);
                        if (!pipe) return fail(pipe.error());
                        child = std::move(pipe->theirs);
                        ours = std::move(pipe->ours);
                        // Set through the captured reference, since only the input stream has an
                        // event; the writer takes it over at the end.
                        our_in_event = std::move(pipe->event);
                        return {};
                    }
                    HANDLE read_end = nullptr, write_end = nullptr;
                    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return fail(last_os_error());
                    Handle r(read_end), w(write_end);
                    Handle& mine = is_input ? w : r;
                    // CreatePipe made both ends inheritable. A copy of the shell's end in another
                    // process would keep the pipe alive after the shell has closed its own.
                    if (!SetHandleInformation(mine.value, HANDLE_FLAG_INHERIT, 0)) return fail(last_os_error());
                    child = is_input ? std::move(r) : std::move(w);
                    ours = std::move(mine);
                    return {};
                }
            }
            return {};
        };
        // Takes the shell's end if stderr_spec is a pipe. It closes on return, so the child's
        // error output cannot be read back this way.
        Handle unused;
        if (auto r = open_stream(description.stdin_spec, STD_INPUT_HANDLE, true, child_in, our_in); !r) return fail(r.error());
        if (auto r = open_stream(description.stdout_spec, STD_OUTPUT_HANDLE, false, child_out, our_out); !r) return fail(r.error());
        if (auto r = open_stream(description.stderr_spec, STD_ERROR_HANDLE, false, child_err, unused); !r) return fail(r.error());

        // Holds each handle once and no null, as the handle list requires. The attribute list
        // refers to this array without copying it, so it must stay unchanged until CreateProcessW
        // has returned.
        std::vector<HANDLE> inherited;
        for (HANDLE h : {child_in.value, child_out.value, child_err.value}) {
            if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
        }

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof(startup);
        std::vector<char> attribute_storage;
        // With nothing to inherit, the attribute list stays null and CreateProcessW runs with
        // inheritance switched off.
        if (!inherited.empty()) {
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = child_in.value;
            startup.StartupInfo.hStdOutput = child_out.value;
            startup.StartupInfo.hStdError = child_err.value;
            SIZE_T size = 0;
            // Called only for the size, so its failure is expected and ignored.
            InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
            attribute_storage.resize(size);
            startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
            if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) return fail(last_os_error());
            if (!UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           inherited.data(), inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
                // Saved first, because the clean-up call may change the last error.
                auto error = last_os_error();
                DeleteProcThreadAttributeList(startup.lpAttributeList);
                return fail(error);
            }
        }

        std::vector<std::wstring> arguments;
        for (const auto& argument : description.arguments) arguments.push_back(widen(argument));
        std::wstring program = description.program.wstring();
        // CreateProcessW may write into the command line, so it needs a buffer that can be
        // modified. The program is also passed separately, so Windows does not have to guess from
        // the command line where its path ends.
        std::wstring command_line = win32::build_command_line(program, arguments);
        std::wstring block;
        // Without an environment the child gets a copy of the shell's; one that is present but
        // empty gives it no variables at all.
        if (description.environment) block = environment_block(*description.environment);
        std::wstring directory = description.working_directory.wstring();

        // The extended flag must match the size set in `cb`, even when the attribute list is null.
        // The Unicode flag tells Windows that the block is UTF-16.
        DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
        if (description.no_window) flags |= CREATE_NO_WINDOW;
        PROCESS_INFORMATION info{};
        BOOL ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                                 flags, description.environment ? block.data() : nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &info);
        // Captured before the attribute list is deleted, for the same reason as above.
        auto error = ok ? Error{} : last_os_error();
        if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
        if (!ok) return fail(error);
        // Closing the thread handle does not affect the running thread; only the process handle is
        // needed for waiting.
        CloseHandle(info.hThread);
        Handle process(info.hProcess);

        SpawnedProcess spawned;
        if (!keep) return spawned;
        spawned.child = std::make_unique<Win32ChildProcess>(std::move(process), info.dwProcessId);
        // Made only when the stream was asked for as a pipe; otherwise the pointer stays null.
        if (our_in.value != nullptr) spawned.stdin_pipe = std::make_unique<Win32PipeWriter>(std::move(our_in), std::move(our_in_event));
        if (our_out.value != nullptr) spawned.stdout_pipe = std::make_unique<Win32PipeReader>(std::move(our_out));
        return spawned;
    }
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_win32_process_launcher() { return std::make_unique<Win32ProcessLauncher>(); }

}  // namespace kestrelon::platform
