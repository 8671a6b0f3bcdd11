// Nothing the decoder writes is a file it reads: an output that is the same
// file as an input, under any name, is refused in one line before anything is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decode/decode_run.hpp"
#include "support/transmission_wav.hpp"

namespace {

namespace fs = std::filesystem;

// Keyed by full path with the bytes as value, so comparing two of these maps shows a file added,
// removed or changed. A symlink to a regular file counts too, read through to its target.
std::map<std::string, std::string> every_file(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = contents(entry.path());
        }
    }
    return files;
}

class SameFile : public DecodeRun {
protected:
    void SetUp() override {
        demo::DemoTransmitter transmitter(240, std::nullopt);
        write_transmission_wav(path("rec.wav"), transmitter);
        fs::create_hard_link(path("rec.wav"), path("hard.wav"));
        fs::create_symlink(path("rec.wav"), path("soft.wav"));
        fs::create_hard_link(path("rec.wav"), path("SAME.DAT"));
        std::ofstream(path("zelkora.cfg")) << "the drive's configuration";
        std::ofstream(path("old.png")) << "an older chart";
        fs::create_hard_link(path("old.png"), path("OLD.DAT"));
        // A chart is always NAME.png: the files it must not be have such names too.
        fs::create_hard_link(path("rec.wav"), path("hard.png"));
        fs::create_symlink(path("rec.wav"), path("soft.png"));
        fs::create_hard_link(path("zelkora.cfg"), path("cfg.png"));
    }
};

TEST_F(SameFile, AnOutputThatIsAnInputIsRefused) {
    struct SameFileCase {
        std::vector<std::string> args;
        std::string says;
    };
    const SameFileCase cases[] = {
        {{path("rec.wav"), "-o", path("soft.png")}, "-o " + path("soft.png") + " is the recording " + path("rec.wav")},
        {{path("rec.wav"), "-o", path("hard.png")}, "-o " + path("hard.png") + " is the recording"},
        {{path("soft.wav"), "-o", path("hard.png")}, "-o " + path("hard.png") + " is the recording " + path("soft.wav")},
        {{path("rec.wav"), "-o", path("./hard.png")}, "is the recording"},
        {{path("rec.wav"), "-o", path("x.png"), "--write-setup", path("SAME.DAT")}, "--write-setup " + path("SAME.DAT") + " is the recording"},
        {{path("rec.wav"), "-o", path("cfg.png")}, "is the gray table"},
        {{path("rec.wav"), "-o", path("old.png"), "--write-setup", path("OLD.DAT")}, "is the file of -o " + path("old.png")},
        // Not the chart's kind of file at all.
        {{path("rec.wav"), "-o", path("rec.wav")}, "-o names a PNG file"},
    };
    const auto before = every_file(drive.dir());
    for (const SameFileCase& c : cases) {
        const RunResult run = decode(c.args);
        EXPECT_EQ(run.exit_status, 2) << c.says;
        EXPECT_EQ(line_count(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(every_file(drive.dir()), before);
}

// A chart named after its recording, in the recording's own directory, takes another name.
TEST_F(SameFile, AChartNeverTakesTheNameOfItsRecording) {
    // Only this name moves: hard.wav and SAME.DAT still reach the same bytes, while soft.wav now
    // points at nothing.
    fs::rename(path("rec.wav"), path("rec.png"));
    const std::string recording = contents(path("rec.png"));
    // Without -o the decoder names the chart itself, and rec.png is already taken by the recording
    // in that directory.
    const RunResult run = decode({path("rec.png"), "--lpm", "240", "--width", "640", "--out-dir", drive.dir().string()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(contents(path("rec.png")), recording);
    EXPECT_NE(run.err.find("file " + path("rec.1.png")), std::string::npos) << run.err;
}

}  // namespace

// Standard input read as the recording is a file the run reads, under whatever name -o gives it.
TEST_F(SameFile, AnOutputThatIsTheStandardInputBeingReadIsRefused) {
    const std::string recording = contents(path("rec.wav"));
    fs::create_symlink("/dev/stdin", path("stdin.png"));
    fs::create_symlink("/proc/self/fd/0", path("fd0.png"));
    for (const std::string& output : {path("stdin.png"), path("fd0.png"), path("hard.png")}) {
        const RunResult run = run_program_in_shell({"decode", "-", "-o", output, "--drive", drive.dir().string()},
                                                   {"", "<" + shell_quoted(path("rec.wav")), ""});
        EXPECT_EQ(run.exit_status, 2) << output << ": " << run.err;
        EXPECT_NE(run.err.find("-o " + output + " is the standard input"), std::string::npos) << run.err;
        EXPECT_EQ(contents(path("rec.wav")), recording) << output;
    }
}
