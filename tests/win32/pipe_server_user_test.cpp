// The check a later launch makes before it hands anything to the pipe it found: the
// pipe's server process must run as the launching user. Wine has one user only, so the
// refusal of another user's server is shown by asking for another user's SID.
#include "platform/win32/pipe_server_user.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace kestrelon::platform::win32 {
namespace {

struct Sid {
    PSID sid = nullptr;
    explicit Sid(const wchar_t* text) { ConvertStringSidToSidW(text, &sid); }
    ~Sid() { LocalFree(sid); }
};

PSID our_sid(std::string& buffer) {
    auto sid = process_user_sid(GetCurrentProcess());
    if (!sid) return nullptr;
    buffer = *sid;
    return buffer.data();
}

TEST(PipeServerUser, SidsAreComparedAsUsers) {
    std::string ours_buffer, again_buffer;
    PSID ours = our_sid(ours_buffer);
    PSID again = our_sid(again_buffer);
    ASSERT_NE(ours, nullptr);
    Sid system(L"S-1-5-18");
    Sid other_user(L"S-1-5-21-1004336348-1177238915-682003330-1001");
    Sid administrators(L"S-1-5-32-544");
    char garbage[SECURITY_MAX_SID_SIZE] = {0x7f};
    const struct {
        const char* what;
        PSID a, b;
        bool same;
    } cases[] = {
        {"this user, read twice", ours, again, true},
        {"this user and the system account", ours, system.sid, false},
        {"this user and another user of a domain", ours, other_user.sid, false},
        {"this user and a group", ours, administrators.sid, false},
        {"no SID", ours, nullptr, false},
        {"no SID on either side", nullptr, nullptr, false},
        {"not a SID", garbage, garbage, false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_user(c.a, c.b), c.same) << c.what;
}

// A pipe served by this process, its client end opened as a later launch opens it.
struct ServedPipe {
    HANDLE server = INVALID_HANDLE_VALUE, client = INVALID_HANDLE_VALUE;
    ServedPipe() {
        std::wstring name = L"\\\\.\\pipe\\kestrelon-owner-test-" + std::to_wstring(GetCurrentProcessId());
        server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~ServedPipe() {
        if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
        if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    }
};

TEST(PipeServerUser, OnlyAServerOfThisUserIsAccepted) {
    ServedPipe pipe;
    ASSERT_NE(pipe.client, INVALID_HANDLE_VALUE);
    std::string buffer;
    PSID ours = our_sid(buffer);
    ASSERT_NE(ours, nullptr);
    auto accepted = pipe_served_by(pipe.client, ours);
    ASSERT_TRUE(accepted) << accepted.error().text;
    EXPECT_TRUE(*accepted);

    // The same server, when this were someone else: not theirs.
    Sid other_user(L"S-1-5-21-1004336348-1177238915-682003330-1001");
    Sid system(L"S-1-5-18");
    for (PSID other : {other_user.sid, system.sid}) {
        auto refused = pipe_served_by(pipe.client, other);
        ASSERT_TRUE(refused) << refused.error().text;
        EXPECT_FALSE(*refused);
    }

    // Whatever cannot be checked is refused too: a file is no pipe, and no handle at all.
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"kpo", 0, file);
    HANDLE not_a_pipe = CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(not_a_pipe, INVALID_HANDLE_VALUE);
    auto file_refused = pipe_served_by(not_a_pipe, ours);
    CloseHandle(not_a_pipe);
    ASSERT_FALSE(file_refused);
    EXPECT_TRUE(file_refused.error().text.find("(os error ") != std::string::npos) << file_refused.error().text;
    EXPECT_FALSE(pipe_served_by(INVALID_HANDLE_VALUE, ours));
    EXPECT_FALSE(pipe_served_by(pipe.client, nullptr));
}

}  // namespace
}  // namespace kestrelon::platform::win32
