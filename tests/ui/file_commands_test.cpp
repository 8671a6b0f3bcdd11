// The file commands of the main menu, driven from scripts: what the user sees,
// hears and finds on the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/crafted_ring.hpp"
#include "support/file_bytes.hpp"
#include "support/program_test.hpp"
#include "support/small_file_system.hpp"
#include "view/screen_render.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using FileCommands = ProgramTest;

// Any key leaves the title for the main menu; every script that needs the menu starts with this.
const std::string START = "key Space\nwait 100\n";

// One byte for each of the 640 x 480 pixels, row by row. Rows step by 3 and every 40 columns by 1,
// modulo 256, so a shifted or swapped picture shows: (639, 0) holds 15, (320, 240) holds 728 - 512
// = 216.
Bytes picture_pairs() {
    Bytes pairs(307200);
    for (size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = static_cast<uint8_t>((i / 640) * 3 + (i % 640) / 40);
    }
    return pairs;
}


// What a written setup holds when nothing was changed: 17 bytes, of which the first 8 are the
// signature with its closing zero.
const Bytes DEFAULT_SETUP = {'Z', 'e', 'l', 'k', 'o', 'r', 'a', 0, 0x00, 0x00, 0x03, 0x98, 0x02, 0x74, 0x00, 0x78, 0x00};

// The zelkora.cfg expected for otherwise default settings: 20 fixed bytes, the setup's name and a
// zero. The name "none" thus makes 25 bytes, "EDGES.DAT" 30. Only the last fixed byte varies
// between callers.
Bytes config_naming(const std::string& name, uint8_t adjust_low) {
    const Bytes head = {2, 1, 63, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0, 0, adjust_low};
    // Filled with zeros, so the byte left after the name is already its terminator.
    Bytes bytes(head.size() + name.size() + 1, 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return bytes;
}

// Joins tone lists in the order given, so that a test can spell out the chirps of each command of
// a script in turn.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The picture must survive the way from file to screen to file unchanged. The name is typed in
// small letters, and the prompt, the file and the menu must all show it in capitals.
TEST_F(FileCommands, LoadShowsThePictureAndSaveWritesItBack) {
    const Bytes pairs = picture_pairs();
    drive.write("PIC.FAX", fax_file(pairs));
    // A command leaves the menu hidden, and hidden it ignores other keys, so each further command
    // needs an Esc before its letter.
    const RunResult r = run(START + "key l\nwait 300\n" + snap("loader.png") + "key F1\nwait 1500\n" +
                            snap("picture.png") + "key Esc\nkey s\ntype copy\nwait 100\n" + snap("prompt.png") +
                            "key Enter\nwait 1500\n" + "key Esc\nwait 100\n" + snap("menu.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;

    const Screen loader = screen("loader.png");
    EXPECT_TRUE(text_at(loader, 160, 3, "ZELKORA image loader", {0, 0, 1, 1, 2}));
    EXPECT_TRUE(text_at(loader, 0, 15, " <F1> ="));
    EXPECT_TRUE(text_at(loader, 64, 15, "PIC"));
    EXPECT_TRUE(text_at(loader, 0, 112, " <F10> = other images (if any exist)"));
    EXPECT_TRUE(text_at(loader, 0, 155, " <Esc> = exit image loader"));
    EXPECT_TRUE(text_at(loader, 0, 200, " Path is : C:\\"));
    EXPECT_TRUE(text_at(loader, 0, 210, " Current image : none"));

    const Screen picture = screen("picture.png");
    // The four corners of the check lie in different rows and columns, so a wrong row length or a
    // wrong start would give other bytes than y * 640 + x.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {639, 0}, {320, 240}, {639, 479}}) {
        EXPECT_EQ(picture.colour(x, y), pair_mean(pairs[y * 640 + x])) << x << ", " << y;
    }
    EXPECT_TRUE(text_at(screen("prompt.png"), 16, 225, "Image name :"));
    EXPECT_TRUE(text_at(screen("prompt.png"), 120, 225, "COPY"));
    EXPECT_EQ(drive.read("COPY.FAX"), fax_file(pairs));
    EXPECT_TRUE(text_at(screen("menu.png"), 0, 200, " Current image : COPY.FAX"));
    // Each file command that succeeds sounds five chirps, each that fails three: here one load and
    // one save.
    EXPECT_EQ(tones(), chirps(10));
}

// Moving the origin changes where the saved file begins. Loading that file must give the moved
// screen again, without the origin being moved a second time.
TEST_F(FileCommands, APictureSavedWithItsOriginMovedLoadsBackToTheSameScreen) {
    drive.write("PIC.FAX", fax_file_of(varied_pair));
    const RunResult r = run(START + "key l\nwait 300\nkey F1\nwait 1000\n" +
                                "key Esc\nkey o\nmouse 10 10\nmouse 639 479\nclick left\nwait 100\n" + snap("moved.png") +
                                "key Esc\nkey s\ntype moved\nkey Enter\nwait 1000\n" +
                                "key Esc\nkey l\nwait 300\nkey F1\nwait 1000\n" + snap("loaded.png"),
                            {"--mouse"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Bytes pic = fax_file_of(varied_pair);
    // The click at (639, 479) picks the last pair as the new origin. The expected file is the
    // signature, that last pair, then the others in their old order from the first on.
    Bytes moved = {'F', 'A', 'X', pic.back()};
    moved.insert(moved.end(), pic.begin() + 3, pic.end() - 1);
    EXPECT_TRUE(drive.read("MOVED.FAX") == moved) << "the file starts at the last pair, where the origin went";
    EXPECT_TRUE(same_screen(screen("loaded.png").colours, screen("moved.png").colours));
    const Screen loaded = screen("loaded.png");
    // Index 3 is the first byte after the three-letter signature, so the old last pair stands in
    // the corner and the old first pair beside it.
    EXPECT_EQ(loaded.colour(0, 0), pair_mean(moved[3]));
    EXPECT_EQ(loaded.colour(1, 0), pair_mean(moved[4]));
    EXPECT_EQ(loaded.colour(639, 479), pair_mean(moved.back()));
    // Load, save and load again, five chirps each.
    EXPECT_EQ(tones(), chirps(15));
}

TEST_F(FileCommands, EveryFailureOfTheLoadersIsShownAtTheFootOfTheMenu) {
    // For each case the drive holds just these files when the command is given. A null key means
    // the command fails by itself, before there is a list to pick from.
    struct FailureCase {
        const char* what;
        std::vector<std::pair<const char*, Bytes>> files;
        const char* command;
        const char* key;
        const char* message;
    };
    // One byte short of a whole picture: the signature is right, so only the length can give it
    // away.
    Bytes short_fax = fax_file(picture_pairs());
    short_fax.pop_back();
    // At 18 bytes it is longer than a setup, so it has to be refused for its content and not for
    // being short.
    const Bytes zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 0x5A, 0x3C, 0x1E, 0x4F, 0, 0, 0, 0};
    // The keys F1 and up pick a slot of the list. A slot with no file has an empty name, which is
    // why its messages show a bare .FAX or .DAT. The two cases without a key hold a file of the
    // other kind only, so each loader must look at the extension.
    const FailureCase cases[] = {
        {"not compatible", {{"TWO.FAX", {'F', 'A'}}}, "l", "F1", " TWO.FAX is not compatible!!!"},
        {"too short", {{"CUT.FAX", short_fax}}, "l", "F1", " Can't load image CUT.FAX !!!"},
        {"empty slot", {{"ONE.FAX", fax_file(picture_pairs())}}, "l", "F3", " Can't load image .FAX !!!"},
        {"no picture", {{"A.DAT", DEFAULT_SETUP}}, "l", nullptr, " No file found!! Press any key"},
        {"signature only", {{"SIG.DAT", Bytes(DEFAULT_SETUP.begin(), DEFAULT_SETUP.begin() + 8)}}, "u", "F1",
         " Can't load setup SIG.DAT !!!"},
        {"another program's setup", {{"ZIP.DAT", zip}}, "u", "F1", " Can't load setup ZIP.DAT !!!"},
        {"empty setup slot", {{"A.DAT", DEFAULT_SETUP}}, "u", "F9", " Can't load setup .DAT !!!"},
        {"no setup", {{"A.FAX", {}}}, "u", nullptr, " No file found!! Press any key"},
    };
    for (const FailureCase& c : cases) {
        // A file left from the case before would take a slot in the list, and an old snap could be
        // mistaken for a new one.
        std::filesystem::remove_all(drive.dir());
        std::filesystem::create_directory(drive.dir());
        for (const auto& [name, bytes] : c.files) {
            drive.write(name, bytes);
        }
        // The loader gets time to draw its list before the slot key arrives.
        const std::string pick = c.key ? "wait 300\nkey " + std::string(c.key) + "\n" : "";
        const RunResult r = run(START + "key " + c.command + "\n" + pick + "wait 1000\n" + snap("failure.png") +
                                "key Space\nwait 100\n" + snap("after.png"));
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const Screen failure = screen("failure.png");
        EXPECT_TRUE(text_at(failure, 0, 230, c.message)) << c.what;
        EXPECT_EQ(failure.colour(318, 233), 0) << c.what << ": the foot of the window is wiped first";
        // The tones are those of the latest run alone, so the number stays three on every pass.
        EXPECT_EQ(tones(), chirps(3)) << c.what;
        EXPECT_TRUE(screen("after.png").all(0, 0, 320, 240, 0)) << c.what << ": the menu area is put back";
    }
}

// A setup written under a name typed in small letters is listed by the loader, loads, and becomes
// the current setup both in the menu and in the configuration kept at the end.
TEST_F(FileCommands, WrittenSetupLoadsBackAndNamesItself) {
    const RunResult r = run(START + "key w\ntype edges\nwait 100\n" + snap("prompt.png") + "key Enter\nwait 1000\n" +
                            "key Esc\nkey u\nwait 300\n" + snap("loader.png") + "key F1\nwait 1000\nkey Esc\nwait 100\n" +
                            snap("menu.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(text_at(screen("prompt.png"), 16, 225, "Setup name : "));
    EXPECT_TRUE(text_at(screen("prompt.png"), 120, 225, "EDGES"));
    // Nothing was changed before the command, so the defaults are what gets written.
    EXPECT_EQ(drive.read("EDGES.DAT"), DEFAULT_SETUP);
    const Screen loader = screen("loader.png");
    EXPECT_TRUE(text_at(loader, 160, 3, "ZELKORA setup loader", {0, 0, 1, 1, 2}));
    EXPECT_TRUE(text_at(loader, 64, 15, "EDGES"));
    EXPECT_TRUE(text_at(loader, 0, 112, " <F10> = other setups (if any exist)"));
    EXPECT_TRUE(text_at(loader, 0, 155, " <Esc> = exit setup loader"));
    EXPECT_TRUE(text_at(loader, 0, 205, " Current setup : EDGES.DAT"));
    EXPECT_TRUE(text_at(screen("menu.png"), 0, 210, " Current setup : EDGES.DAT"));
    // Five for the write and five for the load.
    EXPECT_EQ(tones(), chirps(10));
    EXPECT_EQ(drive.read("zelkora.cfg"), config_naming("EDGES.DAT", 0));
}

// The first run starts with a configuration that names a setup on the drive, the second with the
// same name after the setup is gone.
TEST_F(FileCommands, TheSetupTheConfigurationNamesIsLoadedAtStartAndNamedAgainAtTheEnd) {
    const Bytes config = config_naming("EDGES.DAT", 0);
    // The 77 differs from the 0 expected at the end, so the test can tell whether the value came
    // from the setup or was just carried over.
    drive.write("zelkora.cfg", config_naming("EDGES.DAT", 77));
    // Differs from DEFAULT_SETUP in its last two bytes. The menu has to show 180 and ON where the
    // defaults give 120 and OFF, which proves that the setup was really applied.
    drive.write("EDGES.DAT", {'Z', 'e', 'l', 'k', 'o', 'r', 'a', 0, 0x00, 0x00, 0x03, 0x98, 0x02, 0x74, 0x00, 0xB4, 0x01});
    const RunResult r = run("wait 1000\n" + START + snap("menu.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(tones(), chirps(5));
    const Screen menu = screen("menu.png");
    EXPECT_TRUE(text_at(menu, 0, 190, " Current LPM : 180    Page wrapping ON"));
    EXPECT_TRUE(text_at(menu, 0, 210, " Current setup : EDGES.DAT"));
    EXPECT_EQ(drive.read("zelkora.cfg"), config) << "the setup's image adjust replaced the configuration's";

    std::filesystem::remove(drive.dir() / "EDGES.DAT");
    // Starts from the zelkora.cfg the first run left, which still names EDGES.DAT.
    ASSERT_EQ(run(START).exit_status, 0);
    EXPECT_TRUE(tones().empty()) << "a missing setup is dropped without a word";
    EXPECT_EQ(drive.read("zelkora.cfg"), config_naming("none", 0));
}

// No picture was loaded or received, so the export works on the empty one. The typed name turns to
// capitals while the extension stays in small letters.
TEST_F(FileCommands, ExportOfTheClearedPicture) {
    const RunResult r = run(START + "key p\ntype gray\nwait 100\n" + snap("prompt.png") + "key Enter\nwait 1000\n" +
                            snap("done.png"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(text_at(screen("prompt.png"), 16, 225, "PCX file name :"));
    EXPECT_TRUE(text_at(screen("prompt.png"), 144, 225, "GRAY"));
    const Bytes file = drive.read("GRAY.pcx");
    ASSERT_EQ(file.size(), 23168u);
    // A PCX file begins with the byte 10.
    EXPECT_EQ(file[0], 10);
    EXPECT_TRUE(screen("done.png").all(0, 0, 320, 240, 0)) << "the menu area is put back";
    EXPECT_EQ(tones(), chirps(5));
}

// A save that failed (here onto a directory) leaves the picture unsaved.
TEST_F(FileCommands, OnlyASaveThatWroteThePictureLetsReceptionStartWithoutAsking) {
    // A directory of that name cannot be replaced by a file, so saving as "taken" fails whatever
    // the user's rights.
    std::filesystem::create_directory(drive.dir() / "TAKEN.FAX");
    // Answering n declines the new reception, so the run ends without starting one over the
    // picture.
    const std::string question = "wait 300\n" + snap("asked.png") + "key n\nwait 100\n";
    struct AskCase {
        const char* what;
        std::string between;
        bool asks;
    };
    // Each step in between ends with the Esc that brings the menu back for the final r. In the
    // third case the first Esc leaves the name prompt and the second one reopens the menu.
    const AskCase cases[] = {
        {"nothing", "", true},
        {"a save", "key s\ntype pic\nkey Enter\nwait 1000\nkey Esc\n", false},
        {"a save left with Esc", "key s\ntype pic\nkey Esc\nwait 100\nkey Esc\n", true},
        {"a save that failed", "key s\ntype taken\nkey Enter\nwait 1000\nkey Esc\n", true},
    };
    for (const AskCase& c : cases) {
        // Without this, a run that took no snap would be judged by the picture of the case before.
        std::filesystem::remove(drive.dir() / "asked.png");
        // The first reception is broken off after a moment, and that is enough to leave an unsaved
        // picture. The second r is the one that may ask.
        const RunResult r = run(START + "key r\nwait 800\nkey Esc\nwait 100\nkey Esc\n" + c.between + "key r\n" + question);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(text_at(screen("asked.png"), 174, 230, "This image is not saved....Continue?"), c.asks) << c.what;
    }
}

// The image directory given here leads above the drive's root. Pictures and exports depend on it
// and fail; setups do not, so writing and loading one still succeed.
TEST_F(FileCommands, AnImageDirectoryTheDriveRefusesFailsEachCommandInItsOwnWay) {
    setenv("ZK_PATH", "C:\\..\\..", 1);
    const RunResult r = run(START + "key s\ntype pic\nkey Enter\nwait 1000\nkey Esc\n" +
                            "key p\ntype pic\nkey Enter\nwait 1000\nkey Esc\n" + "key l\nwait 1000\n" +
                            snap("load.png") + "key Space\nkey Esc\n" + "key w\ntype pic\nkey Enter\nwait 1000\nkey Esc\n" +
                            "key u\nwait 300\nkey F1\nwait 1000\n");
    // Comes before the ASSERT, which returns at once on failure and would leave the variable set
    // for later tests.
    unsetenv("ZK_PATH");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(text_at(screen("load.png"), 0, 230, " No file found!! Press any key"));
    // In the script's order: save, export and image loader fail, then the setup is written and
    // loaded. PIC.DAT lies on the drive itself, which shows that setups do not follow ZK_PATH.
    EXPECT_EQ(tones(), concat({chirps(3), chirps(3), chirps(3), chirps(5), chirps(5)}));
    EXPECT_TRUE(drive.exists("PIC.DAT"));
    EXPECT_FALSE(drive.exists("PIC.FAX"));
    EXPECT_FALSE(drive.exists("PIC.pcx"));
}

TEST_F(FileCommands, PathsTheDriveRefusesAreInvalidPaths) {
    // A plain file, so that the last of the paths below names something that exists but is no
    // directory.
    drive.write("CHART", {0});
    // Backslashes are doubled in the source. What gets typed is c: with four of them, four of them
    // alone, and c: with two before chart.
    for (const char* typed : {"c:\\\\\\\\", "\\\\\\\\", "c:\\\\chart"}) {
        const RunResult r = run(START + "key c\ntype " + std::string(typed) + "\nkey Enter\nwait 500\n" +
                                snap("error.png") + "key Space\nkey Esc\nkey s\ntype pic\nkey Enter\nwait 1000\n");
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(text_at(screen("error.png"), 8, 197, "Error !!! Invalid path.")) << typed;
        EXPECT_EQ(tones(), concat({chirps(3), chirps(5)})) << typed;
        EXPECT_TRUE(drive.exists("PIC.FAX")) << typed << ": the working directory serves instead";
        // Otherwise the next pass would find this file and pass even if its own save had failed.
        std::filesystem::remove(drive.dir() / "PIC.FAX");
    }
}

// A drive on a small file system of its own (needs root): filled to the last
// block, or read-only.
class FullDrive : public ProgramTest {
protected:
    // Skipping here keeps the test body from running; without the mount, the tests would write to
    // the ordinary drive, which is not full.
    void SetUp() override {
        if (!disk_.mounted()) {
            GTEST_SKIP() << SmallFileSystem::NOT_MOUNTED;
        }
    }
    // Puts files on the small file system, whereas drive.write would put them in the directory
    // around it.
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(full_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read(const std::string& name) const {
        std::ifstream in(full_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void fill_up() const { disk_.fill_up(); }
    // Only the program's drive is the full one. The tone log is named by path(), so the chirps can
    // still be recorded when full_ has no block left.
    RunResult run_on_full_drive(const std::string& script) {
        return run_zelkora({"--tone-log", path("tones.log")}, script, full_.string());
    }

    // Must stay ahead of disk_, which is built from it. Members are destroyed in reverse order, so
    // the mount is given up before the base class clears away the drive that holds it.
    const std::filesystem::path full_ = drive.dir() / "full";
    SmallFileSystem disk_{full_, "size=512k"};
};

// A failed write must leave the file of the same name whole, so every command here is told to
// overwrite one that exists.
TEST_F(FullDrive, SaveSetupWriteAndExportFailWithThreeChirpsAndKeepTheOldFiles) {
    // A second picture of 307200 bytes would not fit into 512 KiB anyway, but a setup or a
    // configuration would. Those fail only because the drive is filled up.
    const Bytes old_fax = fax_file(Bytes(307200, 0x11));
    const Bytes old_dat = DEFAULT_SETUP;
    const Bytes old_pcx = {10, 5, 1, 1};
    const Bytes config = config_naming("OLD.DAT", 0);
    write("OLD.FAX", old_fax);
    write("OLD.DAT", old_dat);
    write("OLD.pcx", old_pcx);
    write("zelkora.cfg", config);
    // Has to follow the writes above, which still need room.
    fill_up();
    const RunResult r = run_on_full_drive("wait 1000\n" + START + "key l\nwait 300\nkey F1\nwait 1000\nkey Esc\n" +
                                          "key s\ntype old\nkey Enter\nwait 1000\nkey Esc\n" +
                                          "key w\ntype old\nkey Enter\nwait 1000\nkey Esc\n" +
                                          "key p\ntype old\nkey Enter\nwait 1000\nkey Esc\nwait 100\n" + snap("menu.png"));
    // The commands that failed did not end the run; the configuration that could not be kept at
    // the end makes it fail.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(r.err.ends_with("\nzelkora: cannot write zelkora.cfg: No space left on device\n")) << r.err;
    const std::vector<std::string> three = chirps(3);
    // The setup named by the configuration loads at the start and the picture after it, five
    // chirps each. Reading needs no room, so only the three writing commands fail.
    EXPECT_EQ(tones(), concat({chirps(5), chirps(5), three, three, three}));
    EXPECT_EQ(read("OLD.FAX"), old_fax);
    EXPECT_EQ(read("OLD.DAT"), old_dat);
    EXPECT_EQ(read("OLD.pcx"), old_pcx);
    EXPECT_EQ(read("zelkora.cfg"), config) << "the configuration could not be written either";
    const Screen menu = screen("menu.png");
    EXPECT_TRUE(text_at(menu, 0, 200, " Current image : none")) << "the picture in memory has no file";
    EXPECT_TRUE(text_at(menu, 0, 210, " Current setup : none"));
    // Names with a leading dot are the temporaries of an unfinished write; on a full drive, one
    // left behind would go on taking up blocks.
    for (const auto& entry : std::filesystem::directory_iterator(full_)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << "no temporary is left: " << entry.path();
    }
}

}  // namespace

// The settings kept at the end of a run that could not be written are told,
// and the run fails: on a full drive and on one that is read-only.
TEST(KeptSettings, ADriveThatCannotTakeThemFailsTheRunWithItsReason) {
    // A full drive has to be filled first, while a read-only one refuses the write as it is.
    const struct {
        const char* options;
        bool fill;
        const char* said;
    } cases[] = {
        {"size=512k", true, "zelkora: cannot write zelkora.cfg: No space left on device\n"},
        {"size=64k,ro", false, "zelkora: cannot write zelkora.cfg: Read-only file system\n"},
    };
    for (const auto& c : cases) {
        // Declared before the disk mounted inside it, so that the disk is taken down first when
        // the pass ends.
        TempDrive home;
        SmallFileSystem disk(home.dir() / "drive", c.options);
        if (!disk.mounted()) {
            GTEST_SKIP() << SmallFileSystem::NOT_MOUNTED;
        }
        if (c.fill) {
            disk.fill_up();
        }
        // Quits through the menu and its question, with no other command, so the settings kept at
        // the end are the only thing to be written.
        const RunResult r = run_zelkora({}, START + "key q\nkey y\n", (home.dir() / "drive").string());
        EXPECT_EQ(r.exit_status, 1) << c.options;
        EXPECT_TRUE(r.err.ends_with(c.said)) << r.err;
    }
}
