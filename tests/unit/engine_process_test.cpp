// The desktop profile, the engine's description and its start, with the fake engine.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/engine_process.h"
#include "unit/fake_engine_install.h"

namespace kestrelon {
namespace {

using testing_support::read_text;

// Checks how the engine is described and started, from the text of the desktop profile, through
// the program, folder and environment in engine_command, to real processes launched by
// start_engine. The process tests run a fake engine in a temporary installation and read back what
// it recorded about its own start, or what it wrote to the log. A started engine ends once its
// input is closed, so the tests drop the pipe before they wait for the process. The helper here
// returns only lines closed by a line feed and drops any text after the last one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\nb\n" the search stops at 1 and then at 3, giving "a" and "b"; two line feeds in a
    // row give an empty line.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(DesktopProfile, HasTheFixedLayout) {
    const std::string& profile = desktop_profile();
    // Checked first, because lines_of would silently drop a last line without its line feed.
    ASSERT_TRUE(profile.ends_with("}\n"));
    auto lines = lines_of(profile);
    // Stops the test here on a wrong count, since the lines are indexed up to 5 below.
    ASSERT_EQ(lines.size(), 6u) << profile;
    EXPECT_EQ(lines[0], "{");
    EXPECT_TRUE(lines[1].starts_with("  \"catalog\": \"https://")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("/releases/latest/download/catalog.json\",")) << lines[1];
    // "\\n" is a backslash and an n, the JSON escape, which keeps the whole key on one line of the
    // profile.
    EXPECT_TRUE(lines[2].starts_with("  \"publicKey\": \"-----BEGIN PUBLIC KEY-----\\n")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("\\n-----END PUBLIC KEY-----\\n\",")) << lines[2];
    EXPECT_EQ(lines[3], "  \"channel\": \"stable\",");
    EXPECT_EQ(lines[4], "  \"updater\": true");
    EXPECT_EQ(lines[5], "}");

    auto parsed = parse_json(profile);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 4u);
    EXPECT_EQ((*parsed)["updater"], true);
    const std::string key = (*parsed)["publicKey"];
    // After parsing the escapes are real line feeds: 26 characters of header, 60 of Base64 and 24
    // of footer, plus three line feeds, make 113.
    EXPECT_EQ(key.size(), 113u);
    auto key_lines = lines_of(key);
    ASSERT_EQ(key_lines.size(), 3u);
    // Base64 turns each group of 3 bytes into 4 characters, so 44 bytes fill 15 groups, the last
    // one padded: 60 characters.
    EXPECT_EQ(key_lines[1].size(), 60u);
    // 44 bytes of Ed25519 SubjectPublicKeyInfo: its Base64 always starts the same way.
    EXPECT_TRUE(key_lines[1].starts_with("MCowBQYDK2VwAyEA")) << key_lines[1];
}

TEST(EngineCommand, DescribesNodeRunningTheDesktopScriptInTheEngineFolder) {
    platform::Environment shell_environment = {
        {"PATH", "/usr/bin"},
        {"NODE_OPTIONS", "--require /tmp/evil.js"},
        {"KESTRELON_DESKTOP_PROFILE", "{\"updater\":false}"},
        {"NODE_PATH", "/tmp/modules"},
        {"LANG", "zh_CN.UTF-8"},
        {"NODE_PATHS", "kept: only the two exact names go"},
    };
    auto spec = engine_command("/opt/kestrelon", shell_environment);
    EXPECT_EQ(spec.program, "/opt/kestrelon/engine/node");
    // The script path is relative and holds only because the working directory is the engine
    // folder.
    EXPECT_EQ(spec.arguments, std::vector<std::string>{"desktop/engine.mjs"});
    EXPECT_EQ(spec.working_directory, "/opt/kestrelon/engine");
    EXPECT_TRUE(spec.no_window);
    EXPECT_EQ(spec.stdin_spec.kind, platform::StreamSpec::Kind::inherit);
    ASSERT_TRUE(spec.environment);
    // The order counts in this comparison: kept variables stay in their order and the profile
    // comes last. The shell's own profile value must be gone, not just followed by a second one.
    platform::Environment expected = {
        {"PATH", "/usr/bin"},
        {"LANG", "zh_CN.UTF-8"},
        {"NODE_PATHS", "kept: only the two exact names go"},
        {"KESTRELON_DESKTOP_PROFILE", desktop_profile()},
    };
    EXPECT_EQ(*spec.environment, expected);
}

class StartEngine : public testing::Test {
protected:
    testing_support::FakeEngineInstall install;
    testing_support::TestLauncher launcher;

    // The first two settings steer the fake. The other three stand for values inherited from the
    // shell, which start_engine must remove or replace.
    void SetUp() override {
        launcher.added = {{"KESTRELON_FAKE_RECORD", install.record.string()},
                          {"KESTRELON_FAKE_SCENARIO", "never-ready"},
                          {"NODE_OPTIONS", "--max-old-space-size=1"},
                          {"NODE_PATH", "/tmp/modules"},
                          {"KESTRELON_DESKTOP_PROFILE", "inherited"}};
    }

    // Starts the engine and lets it end by closing its input, as an abandoned start does.
    void start_and_end() {
        // A failed ASSERT in this helper leaves only the helper; the calling test goes on with its
        // next line.
        auto engine = start_engine(launcher, install.install_dir, install.log_dir);
        ASSERT_TRUE(engine) << engine.error().text;
        // Has to come before the wait: the fake stays up while its input is open, so waiting first
        // would not return.
        engine->stdin_pipe.reset();
        auto code = engine->child->wait();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
    }
};

TEST_F(StartEngine, TheEngineSeesItsFolderArgumentsAndCleanedEnvironment) {
    start_and_end();
    auto starts = install.records_of("start");
    ASSERT_EQ(starts.size(), 1u);
    const Json& start = starts[0];
    // Empty because argv lists only what follows the script, while the command line checked below
    // includes the script itself.
    EXPECT_EQ(start["argv"], Json::array());
    // The expected path is made canonical because a process sees its working directory with
    // symbolic links resolved, and the temporary folder may lie behind one.
    EXPECT_EQ(std::filesystem::path(start["cwd"].get<std::string>()),
              std::filesystem::canonical(install.install_dir / "engine"));
    EXPECT_EQ(std::filesystem::path(start["script"].get<std::string>()),
              std::filesystem::canonical(install.install_dir / "engine" / "desktop" / "engine.mjs"));
    // null stands for a variable that the engine did not have in its environment.
    EXPECT_EQ(start["env"]["NODE_OPTIONS"], nullptr);
    EXPECT_EQ(start["env"]["NODE_PATH"], nullptr);
    EXPECT_EQ(start["env"]["KESTRELON_DESKTOP_PROFILE"], desktop_profile());
    // Shows that the cleaning is selective: a variable that is not on the list reaches the engine
    // unchanged.
    EXPECT_EQ(start["env"]["KESTRELON_FAKE_SCENARIO"], "never-ready");
    // The raw command line, as the engine got it.
    ASSERT_TRUE(start["cmdline"].is_array());
    EXPECT_EQ(start["cmdline"].back(), "desktop/engine.mjs");
}

TEST_F(StartEngine, CreatesTheLogFolderAndAppendsToEngineLogAcrossStarts) {
    // The installation does not create this folder, so start_engine has to make the parent as well
    // as the log folder.
    ASSERT_FALSE(std::filesystem::exists(install.log_dir.parent_path()));
    start_and_end();
    // start_and_end has waited for the process to end, so the log is not growing while it is read.
    std::string after_one = read_text(install.log_dir / "engine.log");
    EXPECT_NE(after_one.find("fake engine: started"), std::string::npos) << after_one;
    start_and_end();
    std::string after_two = read_text(install.log_dir / "engine.log");
    // The earlier text must still be at the front; a log emptied or replaced by the second start
    // would fail here.
    EXPECT_TRUE(after_two.starts_with(after_one));
    EXPECT_GT(after_two.size(), after_one.size());
}

TEST_F(StartEngine, FailuresAreTheSystemsMessages) {
    // Removes only the symbolic link in the temporary installation, not the node it points to.
    std::filesystem::remove(install.install_dir / "engine" / "node");
    auto no_node = start_engine(launcher, install.install_dir, install.log_dir);
    ASSERT_FALSE(no_node);
    EXPECT_EQ(no_node.error().text, "No such file or directory (os error 2)");

    // Now the working directory is missing along with the program, and the message stays the same.
    std::filesystem::remove_all(install.install_dir / "engine");
    auto no_engine = start_engine(launcher, install.install_dir, install.log_dir);
    ASSERT_FALSE(no_engine);
    EXPECT_EQ(no_engine.error().text, "No such file or directory (os error 2)");

    // A plain file stands where a parent folder is needed. The engine folder is gone by now too,
    // so getting error 20 and not error 2 shows that the log folder is dealt with first.
    std::ofstream(install.temp.path() / "a-file") << "";
    auto no_log_folder = start_engine(launcher, install.install_dir, install.temp.path() / "a-file" / "logs");
    ASSERT_FALSE(no_log_folder);
    EXPECT_EQ(no_log_folder.error().text, "Not a directory (os error 20)");
}

// A launcher whose process comes back without the pipes it was asked for.
class PipelessLauncher : public testing_support::TestLauncher {
public:
    Result<platform::SpawnedProcess> spawn(const platform::ProcessSpec& spec) override {
        // The process really starts; only the handle on this side is taken away afterwards.
        auto spawned = real->spawn(spec);
        if (spawned && drop_stdin) spawned->stdin_pipe.reset();
        if (spawned && !drop_stdin) spawned->stdout_pipe.reset();
        return spawned;
    }
    // true takes away the input pipe, false the output pipe, so exactly one is missing in each
    // run.
    bool drop_stdin = true;
};

TEST(StartEngineMissingPipes, AreReportedByTheirCodes) {
    testing_support::FakeEngineInstall install;
    for (bool drop_stdin : {true, false}) {
        PipelessLauncher launcher;
        launcher.drop_stdin = drop_stdin;
        // This scenario ends by itself, so the process does not linger when start_engine gives up
        // on it.
        launcher.added = {{"KESTRELON_FAKE_SCENARIO", "exit-now"}};
        auto engine = start_engine(launcher, install.install_dir, install.log_dir);
        ASSERT_FALSE(engine);
        EXPECT_EQ(engine.error().text,
                  drop_stdin ? "KESTRELON_ENGINE_INPUT_MISSING" : "KESTRELON_ENGINE_OUTPUT_MISSING");
    }
}

}  // namespace
}  // namespace kestrelon
