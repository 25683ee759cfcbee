/*
 * Checks the shell's command line code against CommandLineToArgvW, in both directions. One test
 * builds a line and has the system split it; the other splits fixed lines with both splitters and
 * compares the results.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "platform/win32/command_line.h"

namespace kestrelon::platform::win32 {
namespace {

// Whatever we build, the system's own splitter must give back the same arguments.
TEST(CommandLine, RoundTripsThroughTheSystemSplitter) {
    // The argument "trailing space\" needs quotes for its blank, so its last backslash must be
    // doubled or it would escape the closing quote.
    const std::vector<std::wstring> cases = {
        L"plain", L"with space", L"", L"quote\"inside", L"trailing\\", L"trailing space\\",
        L"\\\\server\\share\\", L"a\\\\\"b", L"kestrelon://install/abc-1.x_y", L"\u4e2d\u6587 \u0442\u0435\u0441\u0442",
    };
    std::wstring line = build_command_line(L"C:\\Program Files\\Kestrelon\\kestrelon.exe", cases);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // The extra one is the program, so cases[0] comes back as split[1]; stopping on a wrong count
    // keeps the loop below within the array.
    ASSERT_EQ(count, static_cast<int>(cases.size()) + 1);
    EXPECT_STREQ(split[0], L"C:\\Program Files\\Kestrelon\\kestrelon.exe");
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(std::wstring(split[i + 1]), cases[i]) << i;
    LocalFree(split);
}

// The shell's own splitting gives what the system's gives, the odd lines included.
TEST(CommandLine, SplitsAsTheSystemSplitterDoes) {
    // For example, a\\"b c" splits to a\b c: two backslashes before a quote become one, and the
    // quote opens a quoted part.
    const wchar_t* lines[] = {
        L"kestrelon.exe",
        L"\"C:\\Program Files\\Kestrelon\\kestrelon.exe\" --quit",
        L"\"C:\\K\\kestrelon.exe\"--quit next",
        L"k.exe  \t kestrelon://install/abc  ",
        L" k.exe leading blank",
        L"k.exe \"\" \"a b\" a\\\\b a\\\\\"b c\" a\\\\\\\"b",
        L"k.exe \"trailing\\\\\" \"open quote",
        L"k.exe a\"\"b \"a\"\"b\" \"a\"\"\"b\" \"\"\"\" \"\"\"\"\"\"",
        L"k.exe \\\\server\\share\\ \u4e2d\u6587",
        L"\"unterminated program",
    };
    for (const wchar_t* line : lines) {
        int count = 0;
        wchar_t** system = CommandLineToArgvW(line, &count);
        ASSERT_NE(system, nullptr);
        // Copies the strings out first, as LocalFree releases them together with the pointer
        // array.
        std::vector<std::wstring> expected(system, system + count);
        LocalFree(system);
        EXPECT_EQ(split_command_line(line), expected) << ::testing::PrintToString(std::wstring(line));
    }
}

}  // namespace
}  // namespace kestrelon::platform::win32
