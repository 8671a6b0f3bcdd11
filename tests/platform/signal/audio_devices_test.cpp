// The capture devices are listed by the names that audio:NAME takes, and an
// unknown name lists them: tried on a private sound server's null sink.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int SKIPPED = 77;

// Runs `commands` beside a sound server of its own, with a null sink whose
// monitor is a capture device; false where no server can start.
bool with_sound_server(const fs::path& dir, const std::string& commands) {
    const fs::path runtime = dir / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string script =
        "export XDG_RUNTIME_DIR=" + shell_quoted(runtime.string()) + "; unset PULSE_SERVER\n"
        "command -v pulseaudio >/dev/null && command -v pactl >/dev/null || exit 77\n"
        "pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm --load=module-native-protocol-unix "
        "--load='module-null-sink sink_name=zk' >/dev/null 2>&1 & server=$!\n"
        "trap 'kill $server 2>/dev/null' EXIT\n"
        "for i in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done\n"
        "if ! pactl info >/dev/null 2>&1; then exit 77; fi\n"
        "export SDL_AUDIODRIVER=pulseaudio\n" +
        commands + "\nexit 0\n";
    const fs::path script_path = dir / "devices.sh";
    std::ofstream(script_path) << script;
    const int shell = std::system(("bash " + shell_quoted(script_path.string()) + " >/dev/null 2>&1").c_str());
    return !(WIFEXITED(shell) && WEXITSTATUS(shell) == SKIPPED);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(AudioDevices, ListedByTheNamesAudioTakesAndToldForAnUnknownOne) {
    TempDrive drive;
    const fs::path dir = drive.dir();
    const std::string zelkora = shell_quoted(ZELKORA_BINARY);
    const auto file = [&](const char* name) { return shell_quoted((dir / name).string()); };
    // The first device listed, given back as it was listed, must open: a
    // second of capture then finds no fax, which is not a refusal.
    const std::string commands =
        zelkora + " --list-audio >" + file("list") + " 2>" + file("list.err") + "; echo $? >" + file("list.status") +
        "\n" + zelkora + " decode audio:nosuch --drive " + file("") + " -o " + file("x.png") + " 2>" +
        file("unknown.err") + "; echo $? >" + file("unknown.status") + "\n" + "first=$(head -n 1 " + file("list") +
        ")\n" + zelkora + " decode \"$first\" --duration 1 --drive " + file("") + " -o " + file("y.png") + " 2>" +
        file("known.err") + "; echo $? >" + file("known.status") + "\n" +
        // Nothing plays into the sink: its monitor gives samples of zero.
        "printf 'key Space\\nwait 100\\nkey t\\nwait 6000\\nkey Esc\\n' >" + file("t.zks") + "\n" + zelkora +
        " --headless --script " + file("t.zks") + " --input \"$first\" --drive " + file("") + " 2>" + file("idle.err") +
        "\n";
    if (!with_sound_server(dir, commands)) {
        GTEST_SKIP() << "no PulseAudio server can start here (pulseaudio and pulseaudio-utils)";
    }
    EXPECT_EQ(contents(dir / "list.status"), "0\n") << contents(dir / "list.err");
    const std::vector<std::string> listed = lines_of(contents(dir / "list"));
    ASSERT_FALSE(listed.empty());
    bool monitor_listed = false;
    for (const std::string& line : listed) {
        EXPECT_EQ(line.rfind("audio:", 0), 0u) << line;
        monitor_listed = monitor_listed || line.find("onitor") != std::string::npos;
    }
    EXPECT_TRUE(monitor_listed) << contents(dir / "list");

    const std::string unknown = contents(dir / "unknown.err");
    EXPECT_EQ(contents(dir / "unknown.status"), "2\n") << unknown;
    EXPECT_EQ(lines_of(unknown).size(), 1u) << unknown;
    EXPECT_NE(unknown.find("audio:nosuch: no capture device of that name"), std::string::npos) << unknown;
    for (const std::string& line : listed) {
        EXPECT_NE(unknown.find(line), std::string::npos) << line << " is not in: " << unknown;
    }

    const std::string idle = contents(dir / "idle.err");
    EXPECT_NE(idle.find("(1900 Hz) - no input\n"), std::string::npos) << "an idle sink's monitor: " << idle;

    const std::string known = contents(dir / "known.err");
    EXPECT_EQ(contents(dir / "known.status"), "1\n") << known;
    EXPECT_NE(known.find("no fax found"), std::string::npos) << known;
}

}  // namespace
