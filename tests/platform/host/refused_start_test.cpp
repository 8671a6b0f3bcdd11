// A start that is refused touches nothing: every file the command line names
// is left byte for byte as it was, and nothing new appears.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/host/command_line.hpp"
#include "support/program_run.hpp"
#include "support/temp_drive.hpp"

namespace {

namespace fs = std::filesystem;

// Every entry under dir with what it holds.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    // Links to directories are not followed, but a link to a file is read through, so its entry
    // holds the content of the file it points to.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        // Gives directories an entry as well, so a new empty one makes two snapshots differ.
        std::string held = "<directory>";
        if (!entry.is_directory()) {
            std::ifstream in(entry.path(), std::ios::binary);
            held.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Keys are relative to dir, and the map sorts them, so the order in which the file system
        // lists entries does not matter.
        entries[entry.path().lexically_relative(dir).string()] = held;
    }
    return entries;
}

std::string with_dir(std::string text, const std::string& dir) {
    // Puts dir in place of every "{d}", so "file:{d}/rec.wav" becomes "file:/tmp/x/rec.wav" for
    // /tmp/x. Each search starts again from the front, so dir itself must not contain "{d}" or the
    // loop would not end.
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) {
        text.replace(at, 3, dir);
    }
    return text;
}

// Sets up a new drive for each test, holding good and bad scripts, files with known content, and
// symbolic and hard links to some of them. run() starts the program on that drive with "{d}"
// filled in, and the tests then look at its exit status, its standard error and the files.
class RefusedStart : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path& d = drive_.dir();
        std::ofstream(d / "good.zks") << "wait 10\n";
        std::ofstream(d / "bad.zks") << "key a\nkey Nope\n";
        std::ofstream(d / "keep.txt") << "precious\n";
        std::ofstream(d / "rec.wav") << "RIFF, or so it says";
        fs::create_directory(d / "sub");
        fs::create_symlink(d / "good.zks", d / "link.zks");
        // What the program keeps on its drive, and scripts that would snap over what it reads.
        std::ofstream(d / "zelkora.cfg") << "settings";
        std::ofstream(d / "PIC1.FAX") << "FAX and a picture";
        fs::create_symlink(d / "PIC1.FAX", d / "pic.png");
        // The same files under names of the user's: hard links.
        fs::create_hard_link(d / "zelkora.cfg", d / "hard.log");
        // A hard link has no target to resolve, and its name says nothing of the other one. Only
        // comparing the files themselves shows that hard.png is PIC1.FAX.
        fs::create_hard_link(d / "PIC1.FAX", d / "hard.png");
        for (const char* target :
             {"self.zks", "rec.wav", "tones.log", "zelkora.cfg", "pic.png", "hard.png", "SUB/NEW.DAT"}) {
            std::ofstream(d / ("snap-" + fs::path(target).filename().string() + ".zks"))
                << "key a\nsnap " << (d / target).string() << "\n";
        }
        // The loop wrote this script as snap-self.zks.zks with a snap to self.zks. Under its new
        // name it would snap over itself.
        fs::rename(d / "snap-self.zks.zks", d / "self.zks");
    }
    RunResult run(const std::vector<std::string>& args) {
        // The fixture's drive comes first, so a --drive among the arguments of a case comes later
        // and takes its place, as the case with {d}/none needs.
        std::vector<std::string> full = {"--drive", drive_.dir().string()};
        for (const std::string& arg : args) {
            full.push_back(with_dir(arg, drive_.dir().string()));
        }
        return run_program(full, "");
    }
    std::string dir() const { return drive_.dir().string(); }
    TempDrive drive_;
};

struct Refusal {
    std::vector<std::string> args;
    // Holds "{d}" like the arguments and is filled in the same way before comparing.
    const char* said;  // the start of the first line on standard error
};

// Many cases name keep.txt as the tone log although something else is wrong, so opening the log
// before all checks are done would empty it and show in the snapshot. Names on the drive are
// matched whatever their case: Sub/next.dat is refused although only "sub" exists. Where the
// reason is not pinned down, just "zelkora: " is expected.
const Refusal REFUSALS[] = {
    {{"--headless", "--script", "{d}/bad.zks", "--tone-log", "{d}/keep.txt"},
     "script line 2: unknown key 'Nope'"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/good.zks"},
     "zelkora: --tone-log {d}/good.zks is the file of --script {d}/good.zks"},
    {{"--headless", "--script", "{d}/link.zks", "--tone-log", "{d}/good.zks"},
     "zelkora: --tone-log {d}/good.zks is the file of --script {d}/link.zks"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/rec.wav", "--input",
      "file:{d}/rec.wav"},
     "zelkora: --tone-log {d}/rec.wav is the file of --input {d}/rec.wav"},
    {{"--headless", "--script", "{d}/sub", "--tone-log", "{d}/keep.txt"},
     "cannot read the script {d}/sub: Is a directory"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/sub"},
     "zelkora: cannot write the tone log {d}/sub: Is a directory"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/none/t.log"},
     "zelkora: cannot write the tone log {d}/none/t.log: No such file or directory"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/keep.txt/t.log"},
     "zelkora: cannot write the tone log {d}/keep.txt/t.log: Not a directory"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/keep.txt", "--input",
      "file:{d}/none.wav"},
     "zelkora: "},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/keep.txt", "--drive",
      "{d}/none"},
     "zelkora: drive directory {d}/none does not exist"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/zelkora.cfg"},
     "zelkora: --tone-log {d}/zelkora.cfg is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/PIC1.FAX"},
     "zelkora: --tone-log {d}/PIC1.FAX is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/Sub/next.dat"},
     "zelkora: --tone-log {d}/Sub/next.dat is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/pic.png"},
     "zelkora: --tone-log {d}/pic.png is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/hard.log"},
     "zelkora: --tone-log {d}/hard.log is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "{d}/snap-hard.png.zks"},
     "script line 2: snap {d}/hard.png is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "{d}/self.zks"}, "script line 2: snap {d}/self.zks is the file of --script {d}/self.zks"},
    {{"--headless", "--script", "{d}/snap-rec.wav.zks", "--input", "file:{d}/rec.wav"},
     "script line 2: snap {d}/rec.wav is the file of --input {d}/rec.wav"},
    {{"--headless", "--script", "{d}/snap-tones.log.zks", "--tone-log", "{d}/tones.log"},
     "script line 2: snap {d}/tones.log is the file of --tone-log {d}/tones.log"},
    {{"--headless", "--script", "{d}/snap-zelkora.cfg.zks"},
     "script line 2: snap {d}/zelkora.cfg is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "{d}/snap-pic.png.zks"},
     "script line 2: snap {d}/pic.png is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "{d}/snap-NEW.DAT.zks"},
     "script line 2: snap {d}/SUB/NEW.DAT is one of the program's own files on its drive {d}"},
    {{"--headless", "--script", "/dev/zero"}, "script too large: more than 1048576 bytes"},
    {{"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/keep.txt", "--speed", "1e308"},
     "zelkora: --speed needs 0 (as fast as possible) or a number from 0.01 to 1000, not '1e308'"},
};

TEST_F(RefusedStart, LeavesEveryFileAsItWasAndSaysWhyInOneLine) {
    // Taken once for all cases, which share one drive. A file changed by one refusal therefore
    // fails the cases after it too.
    const auto before = snapshot(drive_.dir());
    for (const Refusal& refusal : REFUSALS) {
        const RunResult result = run(refusal.args);
        const std::string said = with_dir(refusal.said, dir());
        const std::string first_line = result.err.substr(0, result.err.find('\n'));
        EXPECT_EQ(result.exit_status, 2) << said;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(first_line.rfind(said, 0), 0u) << "expected " << said << "\ngot " << result.err;
        const bool usage = result.err.find(usage_text()) != std::string::npos;
        EXPECT_EQ(usage, first_line.find("--speed") != std::string::npos)
            << "only a wrong option brings the usage: " << result.err;
        if (!usage) {
            // Without the usage text, the first line and its newline must be all there is on
            // standard error.
            EXPECT_EQ(result.err, first_line + "\n");
        }
        EXPECT_EQ(snapshot(drive_.dir()), before) << said;
    }
}

// Reading a script costs memory by its lines, not by the time they span: a
// hold of eleven days in a script that is then refused fits in 200 MB.
TEST_F(RefusedStart, AScriptIsReadInMemoryByItsLinesNotItsTime) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory outgrows any such limit";
#endif
    // The shell's exit status tells whether prlimit is there; without it the limit cannot be set
    // and the test has nothing to measure.
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no prlimit on this machine";
    }
    std::ofstream(drive_.dir() / "long.zks") << "hold a 1000000000\nkey Nope\n";
    // env(1) runs the program through prlimit, under the limit.
    const RunResult result = run_program(
        {"--headless", "--script", dir() + "/long.zks", "--drive", dir()}, "prlimit --as=200000000");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "script line 2: unknown key 'Nope'\n");
}

TEST_F(RefusedStart, AStartThatGoesAheadWritesTheToneLogOverTheOldFile) {
    // The counterpart of the refusals: the same keep.txt they must leave alone is overwritten once
    // the start is accepted.
    const RunResult result =
        run({"--headless", "--script", "{d}/good.zks", "--tone-log", "{d}/keep.txt"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::ifstream log(drive_.dir() / "keep.txt");
    const std::string logged{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_EQ(logged.find("precious"), std::string::npos) << logged;
}

}  // namespace
