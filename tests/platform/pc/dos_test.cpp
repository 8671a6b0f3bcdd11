/*
 * Runs the DOS file calls against a real host directory that stands for drive C. A test usually
 * makes files on the host, works on them through DOS paths and then looks at the host again, so
 * both sides of the mapping are checked. Written content reaches its file only at dos_close, whose
 * result tells whether it got there. The drive is one setting for the whole process, so the
 * fixture remembers the one before and puts it back. Searches keep their place in a DosFind that
 * the caller owns.
 */
#include "platform/pc/dos.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/dos_drive.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int DOS_EOF = -1;
constexpr int FOUND = 0;
constexpr int NOT_FOUND = 1;

using Names = std::vector<std::string>;

// The drive is a subdirectory of base_, which leaves room beside it for files that DOS paths must
// not reach.
class DosDrive : public ::testing::Test {
protected:
    void SetUp() override {
        previous_drive_ = dos_drive_dir();
        const std::string test_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The random number keeps runs of the same test at the same time out of each other's
        // directories.
        base_ = fs::temp_directory_path() / ("zelkora-dos-" + test_name + "-" + std::to_string(std::random_device{}()));
        drive_ = base_ / "drive";
        // The directory has to exist first, as set_dos_drive refuses a path that is not a
        // directory.
        fs::create_directories(drive_);
        std::string error;
        ASSERT_TRUE(set_dos_drive(drive_.string(), error)) << error;
    }

    void TearDown() override {
        std::string error;
        // The earlier drive is set again before the directory of this one is deleted.
        set_dos_drive(previous_drive_, error);
        fs::remove_all(base_);
    }

    // Writes on the host directly, without the calls under test, and creates the directories on
    // the way. The stream is a temporary, so the file is closed when the statement ends.
    void make_file(const fs::path& relative, std::string_view content) const {
        const fs::path host = drive_ / relative;
        fs::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << content;
    }

    std::string host_content(const fs::path& relative) const {
        std::ifstream in(drive_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Lists everything, directories and hidden names too, so a leftover temporary would show. A
    // directory is read in no fixed order, hence the sort. It goes by bytes, which puts README.TXT
    // before mix.txt.
    Names host_listing(const fs::path& relative = {}) const {
        Names names;
        for (const auto& entry : fs::directory_iterator(drive_ / relative)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Everything a file read through the drive holds; nullopt when it cannot be opened.
    static std::optional<std::string> read_dos(const char* path) {
        DosFile* file = dos_open(path, "rb");
        if (file == nullptr) {
            return std::nullopt;
        }
        std::string content;
        char chunk[64];
        // Items are one byte long, so the count returned is in bytes. Content over 64 bytes takes
        // several rounds, and 0 ends the loop.
        for (size_t got; (got = dos_read(chunk, 1, sizeof chunk, file)) > 0;) {
            content.append(chunk, got);
        }
        dos_close(file);
        return content;
    }

    // dos_close's result; nullopt when the file cannot be opened.
    static std::optional<int> write_dos(const char* path, std::string_view content, const char* mode = "wb") {
        DosFile* file = dos_open(path, mode);
        if (file == nullptr) {
            return std::nullopt;
        }
        // The count is not looked at here. A write that fails is expected to show in the result of
        // dos_close.
        dos_write(content.data(), 1, content.size(), file);
        return dos_close(file);
    }

    static Names find_all(const char* pattern) {
        Names names;
        DosFind find{};
        for (int result = dos_findfirst(pattern, &find); result == FOUND; result = dos_findnext(&find)) {
            // The name is copied because the next dos_findnext overwrites it.
            names.emplace_back(find.name);
        }
        return names;
    }

    std::string previous_drive_;
    fs::path base_;
    fs::path drive_;
};

// A drive with mixed-case names, nested directories and two files whose names differ only in case,
// which needs a host file system that tells case apart. OUTSIDE.TXT really exists one level above
// the drive, so a path with .. that got through would read it and not just fail.
class DosPaths : public DosDrive {
protected:
    void SetUp() override {
        DosDrive::SetUp();
        make_file("README.TXT", "readme");
        make_file("Fax/chart1.fax", "chart");
        make_file("Fax/Sub/deep.dat", "deep");
        make_file("MIX.TXT", "upper");
        make_file("mix.txt", "lower");
        std::ofstream(base_ / "OUTSIDE.TXT") << "outside";
    }
};

TEST_F(DosPaths, OpensFilesByDosPath) {
    struct ReadCase {
        const char* path;
        const char* content;  // nullptr: the file does not exist for the program
    };
    // Case does not matter, and where two host names differ only in case, either spelling opens
    // MIX.TXT. Refused are . and .. even when they would stay on the drive, doubled or trailing
    // backslashes, forward slashes, wildcards, a second colon and other drives. Directories exist
    // but can't be opened.
    const ReadCase cases[] = {
        {"C:\\README.TXT", "readme"},
        {"c:\\readme.txt", "readme"},
        {"README.TXT", "readme"},
        {"\\README.TXT", "readme"},
        {"C:README.TXT", "readme"},
        {"C:\\FAX\\CHART1.FAX", "chart"},
        {"C:\\fax\\sub\\DEEP.DAT", "deep"},
        {"FAX\\SUB\\deep.dat", "deep"},
        {"C:\\MIX.TXT", "upper"},
        {"C:\\mix.txt", "upper"},
        {"C:\\FAX\\..\\README.TXT", nullptr},
        {"C:\\FAX\\SUB\\..\\..\\README.TXT", nullptr},
        {"C:\\.\\README.TXT", nullptr},
        {"C:\\..\\OUTSIDE.TXT", nullptr},
        {"..\\OUTSIDE.TXT", nullptr},
        {"D:\\README.TXT", nullptr},
        {"A:README.TXT", nullptr},
        {"C:\\\\README.TXT", nullptr},
        {"C:\\FAX\\\\CHART1.FAX", nullptr},
        {"C:/README.TXT", nullptr},
        {"C:\\FAX/CHART1.FAX", nullptr},
        {"C:\\README.TXT\\", nullptr},
        {"C:\\README.TX?", nullptr},
        {"C:\\README.TXT:STREAM", nullptr},
        {"C:\\FAX", nullptr},
        {"C:\\", nullptr},
        {"", nullptr},
    };
    for (const ReadCase& c : cases) {
        const std::optional<std::string> content = read_dos(c.path);
        if (c.content == nullptr) {
            EXPECT_FALSE(content.has_value()) << c.path;
        } else {
            EXPECT_EQ(content, std::optional<std::string>(c.content)) << c.path;
        }
    }
}

TEST_F(DosPaths, TellsWhichPathsExist) {
    struct ExistCase {
        const char* path;
        bool exists;
    };
    const ExistCase cases[] = {
        {"C:\\", true},
        {"c:\\", true},
        {"C:", true},
        {"\\", true},
        {"", false},
        {"C:\\FAX", true},
        {"C:\\FAX\\", true},
        {"c:\\fax\\sub\\", true},
        {"C:\\FAX\\\\", false},
        {"C:\\FAX\\SUB\\DEEP.DAT", true},
        {"C:\\README.TXT", true},
        {"C:\\README.TXT\\", false},
        {"C:\\NOPE", false},
        {"C:\\FAX\\..", false},
        {"C:\\.", false},
        {"..", false},
        {"D:\\", false},
        {"D:", false},
    };
    for (const ExistCase& c : cases) {
        EXPECT_EQ(dos_path_exists(c.path), c.exists) << c.path;
    }
}

TEST_F(DosPaths, WritesUnderTheNameTheProgramSpells) {
    // The directory is found whatever its case, and a new file is named exactly as spelled here.
    EXPECT_EQ(write_dos("C:\\fax\\NewFile.Txt", "new"), 0);
    EXPECT_EQ(host_content("Fax/NewFile.Txt"), "new");

    // An existing file keeps its host name, whatever case the program uses.
    EXPECT_EQ(write_dos("c:\\readme.txt", "changed"), 0);
    EXPECT_EQ(host_content("README.TXT"), "changed");
    EXPECT_EQ(host_listing(), (Names{"Fax", "MIX.TXT", "README.TXT", "mix.txt"}));

    // A missing directory, paths that name directories, a way off the drive, a wildcard, another
    // drive and a leading dot: none may be opened for writing.
    for (const char* refused : {"C:\\NODIR\\A.TXT", "C:\\FAX", "C:\\FAX\\", "C:\\", "C:\\..\\OUTSIDE.TXT",
                                "C:\\A*.TXT", "D:\\A.TXT", "C:\\.HIDDEN"}) {
        EXPECT_FALSE(write_dos(refused, "x").has_value()) << refused;
    }
    // "outside" has seven letters. Had the refused write of "x" reached it, one byte would be
    // left.
    EXPECT_EQ(fs::file_size(base_ / "OUTSIDE.TXT"), 7u);
    // Appending is refused even for a file that exists.
    EXPECT_EQ(dos_open("C:\\README.TXT", "ab"), nullptr);
}

TEST_F(DosDrive, SymlinksDoNotLeadOffTheDrive) {
    const fs::path outside = base_ / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "SECRET.TXT") << "secret";
    make_file("README.TXT", "readme");
    fs::create_directory_symlink(outside, drive_ / "LINK");
    // This target is relative to the drive directory, so it too leads to base_ / "outside".
    fs::create_directory_symlink("../outside", drive_ / "RELLINK");
    fs::create_symlink(outside / "SECRET.TXT", drive_ / "ESC.TXT");
    fs::create_symlink(drive_ / "README.TXT", drive_ / "OK.TXT");

    for (const char* path : {"C:\\LINK", "C:\\LINK\\SECRET.TXT", "C:\\RELLINK\\SECRET.TXT", "C:\\ESC.TXT"}) {
        EXPECT_FALSE(dos_path_exists(path)) << path;
        EXPECT_FALSE(read_dos(path).has_value()) << path;
    }
    EXPECT_FALSE(write_dos("C:\\LINK\\NEW.TXT", "x").has_value());
    EXPECT_FALSE(write_dos("C:\\ESC.TXT", "x").has_value());
    EXPECT_FALSE(fs::exists(outside / "NEW.TXT"));
    // The first letter of "secret" is enough, since the write tried above would have left an "x".
    EXPECT_EQ(std::ifstream(outside / "SECRET.TXT").get(), 's');
    // Links that lead off the drive are missing from searches as well, while OK.TXT, which points
    // to a file on the drive, is listed.
    EXPECT_EQ(find_all("*.*"), (Names{"OK.TXT", "README.TXT"}));

    // A link that stays on the drive is followed, and writing through it keeps the link.
    EXPECT_EQ(read_dos("C:\\OK.TXT"), std::optional<std::string>("readme"));
    EXPECT_EQ(write_dos("C:\\OK.TXT", "via link"), 0);
    EXPECT_TRUE(fs::is_symlink(drive_ / "OK.TXT"));
    EXPECT_EQ(host_content("README.TXT"), "via link");
}

TEST_F(DosDrive, DriveGivenThroughASymlinkStillWorks) {
    make_file("README.TXT", "readme");
    fs::create_directory_symlink(drive_, base_ / "alias");
    std::string error;
    ASSERT_TRUE(set_dos_drive((base_ / "alias").string(), error)) << error;
    // The drive is kept as the real directory, not as the link it was given by. TearDown still
    // restores the right one, because previous_drive_ was saved before this call.
    EXPECT_EQ(dos_drive_dir(), fs::canonical(drive_).string());
    EXPECT_EQ(read_dos("C:\\README.TXT"), std::optional<std::string>("readme"));
    EXPECT_TRUE(dos_path_exists("C:\\"));
}

TEST_F(DosDrive, RefusesADriveThatIsNotADirectory) {
    const std::string before = dos_drive_dir();
    make_file("PLAIN.TXT", "x");
    for (const fs::path& bad : {base_ / "missing", drive_ / "PLAIN.TXT"}) {
        std::string error;
        EXPECT_FALSE(set_dos_drive(bad.string(), error)) << bad;
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
    }
    // A refused drive leaves the one in use untouched.
    EXPECT_EQ(dos_drive_dir(), before);
}

TEST_F(DosDrive, NewContentReplacesTheOldOnlyOnClose) {
    make_file("CHART.FAX", "old");
    DosFile* file = dos_open("C:\\CHART.FAX", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(dos_write("new content", 1, 11, file), 11u);
    // While the file is open, the host, a DOS read and a DOS search all still see the old state.
    // The search must not show the temporary either.
    EXPECT_EQ(host_content("CHART.FAX"), "old");
    EXPECT_EQ(read_dos("C:\\CHART.FAX"), std::optional<std::string>("old"));
    EXPECT_EQ(find_all("*.*"), (Names{"CHART.FAX"}));

    EXPECT_EQ(dos_close(file), 0);
    EXPECT_EQ(host_content("CHART.FAX"), "new content");
    EXPECT_EQ(host_listing(), (Names{"CHART.FAX"}));
}

// The host refuses to let files grow past a small size limit, as a full disk would.
class DosWriteFailure : public DosDrive {
protected:
    static constexpr rlim_t FILE_SIZE_LIMIT = 1024;

    // dos_close's result after writing more than the limit allows; -2 when the file did not open.
    static int close_after_overlong_write(const char* path) {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        // Only the soft limit is lowered. A process may raise that again up to the hard limit
        // without privileges, which the restore below depends on.
        limited.rlim_cur = FILE_SIZE_LIMIT;
        // By default this signal ends the process when a file grows past the limit. Ignored, the
        // write fails with an error instead.
        const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limited);

        int result = -2;
        if (DosFile* file = dos_open(path, "wb")) {
            // 4096 bytes against a limit of 1024.
            const std::string content(4 * FILE_SIZE_LIMIT, 'x');
            dos_write(content.data(), 1, content.size(), file);
            result = dos_close(file);
        }
        // Limit and handler belong to the whole process, so both go back before the test touches
        // other files.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
        return result;
    }
};

TEST_F(DosWriteFailure, OldFileSurvivesAndNoTemporaryRemains) {
    make_file("CHART.FAX", "old");
    EXPECT_EQ(close_after_overlong_write("C:\\CHART.FAX"), -1);
    // The reason can still be read after dos_close has returned.
    EXPECT_STREQ(dos_failure_reason(), "File too large");
    EXPECT_EQ(host_content("CHART.FAX"), "old");
    EXPECT_EQ(host_listing(), (Names{"CHART.FAX"}));
}

TEST_F(DosWriteFailure, NewFileIsNotCreated) {
    EXPECT_EQ(close_after_overlong_write("C:\\NEW.FAX"), -1);
    EXPECT_TRUE(host_listing().empty());
}

TEST_F(DosDrive, TextModeEndsLinesWithCrLfAndReadingIsBinary) {
    DosFile* file = dos_open("C:\\ZELKORA.CFG", "wt");
    ASSERT_NE(file, nullptr);
    // The count is of the caller's three bytes, not of the four that reach the file once the line
    // end has become two.
    EXPECT_EQ(dos_write("a\nb", 1, 3, file), 3u);
    EXPECT_EQ(dos_putc('\n', file), '\n');
    // 0x1A is written as it is, and the read below returns it like any other byte and does not
    // stop there.
    EXPECT_EQ(dos_putc(0x1A, file), 0x1A);
    ASSERT_EQ(dos_close(file), 0);
    EXPECT_EQ(host_content("ZELKORA.CFG"), "a\r\nb\r\n\x1A");
    EXPECT_EQ(read_dos("C:\\ZELKORA.CFG"), std::optional<std::string>("a\r\nb\r\n\x1A"));

    // The default mode "wb" leaves line ends alone.
    ASSERT_EQ(write_dos("C:\\PLAIN.DAT", "a\nb"), 0);
    EXPECT_EQ(host_content("PLAIN.DAT"), "a\nb");
}

TEST_F(DosDrive, EndAndErrorBehaveAsOnAStream) {
    make_file("AB.DAT", "AB");
    DosFile* file = dos_open("C:\\AB.DAT", "rb");
    ASSERT_NE(file, nullptr);
    char first = 0;
    EXPECT_EQ(dos_read(&first, 1, 1, file), 1u);
    EXPECT_EQ(first, 'A');
    char rest[8] = {};
    // Eight bytes are asked for and one is left, so a short count is the normal way to meet the
    // end.
    EXPECT_EQ(dos_read(rest, 1, sizeof rest, file), 1u);
    EXPECT_EQ(rest[0], 'B');
    EXPECT_EQ(dos_read(rest, 1, sizeof rest, file), 0u) << "nothing after the end";
    EXPECT_FALSE(dos_error(file)) << "the end is no error";
    // The file is open for reading only. The failed write sets the error state, yet closing still
    // succeeds and the content stays.
    EXPECT_EQ(dos_putc('x', file), DOS_EOF);
    EXPECT_TRUE(dos_error(file));
    EXPECT_EQ(dos_close(file), 0);
    EXPECT_EQ(host_content("AB.DAT"), "AB");
}

TEST_F(DosDrive, MatchesDosWildcards) {
    for (const char* name : {"CHART.FAX", "chart2.fax", "ABC.DAT", "AC.DAT", "ABCD.DAT", "NOEXT", "A.B"}) {
        make_file(name, "x");
    }
    make_file("Fax/Z1.FAX", "x");
    make_file("Fax/a2.fax", "x");
    // A directory whose name would match *.*, which must not be listed.
    fs::create_directory(drive_ / "FAXES");

    struct WildcardCase {
        const char* pattern;
        Names names;
    };
    const WildcardCase cases[] = {
        {"*.FAX", {"CHART.FAX", "CHART2.FAX"}},
        {"*.fax", {"CHART.FAX", "CHART2.FAX"}},
        {"*.*", {"A.B", "ABC.DAT", "ABCD.DAT", "AC.DAT", "CHART.FAX", "CHART2.FAX", "NOEXT"}},
        {"A?C.*", {"ABC.DAT"}},
        {"AC?.DAT", {"AC.DAT"}},
        {"A??.DAT", {"ABC.DAT", "AC.DAT"}},
        {"????????.???", {"A.B", "ABC.DAT", "ABCD.DAT", "AC.DAT", "CHART.FAX", "CHART2.FAX", "NOEXT"}},
        {"*", {"NOEXT"}},
        {"noext", {"NOEXT"}},
        {"NOEXT.*", {"NOEXT"}},
        {"CH*X.FAX", {"CHART.FAX", "CHART2.FAX"}},
        {"*.F", {}},
        {"*.F*", {"CHART.FAX", "CHART2.FAX"}},
        {"?.B", {"A.B"}},
        {"Z*.*", {}},
        {"C:\\*.DAT", {"ABC.DAT", "ABCD.DAT", "AC.DAT"}},
        {"\\*.DAT", {"ABC.DAT", "ABCD.DAT", "AC.DAT"}},
        {"c:*.dat", {"ABC.DAT", "ABCD.DAT", "AC.DAT"}},
        {"C:\\fax\\*.FAX", {"A2.FAX", "Z1.FAX"}},
        {"FAX\\*.*", {"A2.FAX", "Z1.FAX"}},
        {"C:\\FAX\\..\\*.*", {}},
        {"C:\\NODIR\\*.*", {}},
        {"D:\\*.*", {}},
        {"C:\\FAX\\", {}},
        {"", {}},
    };
    for (const WildcardCase& c : cases) {
        EXPECT_EQ(find_all(c.pattern), c.names) << c.pattern;
    }
}

TEST_F(DosDrive, ListsInNameOrderRegardlessOfCase) {
    for (const char* name : {"B.FAX", "a.fax", "C.FAX", "mix.fax", "MIX.FAX"}) {
        // Each file holds its own host name, so the read below tells which of mix.fax and MIX.FAX
        // was opened. A search reports the two as one name.
        make_file(name, name);
    }
    EXPECT_EQ(find_all("*.FAX"), (Names{"A.FAX", "B.FAX", "C.FAX", "MIX.FAX"}));
    EXPECT_EQ(read_dos("C:\\MIX.FAX"), std::optional<std::string>("MIX.FAX"));
}

TEST_F(DosDrive, ListsOnlyOrdinaryFilesWithValidShortNames) {
    // A name must fit eight characters and three: LONGNAME1 has nine and .FAXX four. Spaces, a
    // leading or trailing dot, a second dot, a plus sign and letters beyond ASCII rule a name out
    // too.
    for (const char* name : {"OK.FAX", "A_B-C~1.{$}", "LONGNAME1.FAX", "big chart.fax", ".hidden.fax", "X.FAXX",
                             "two.dots.fax", "\xC3\xA4rger.fax", "TRAIL.", "+PLUS.FAX"}) {
        make_file(name, "x");
    }
    fs::create_directory(drive_ / "DIR.FAX");
    EXPECT_EQ(find_all("*.*"), (Names{"A_B-C~1.{$}", "OK.FAX"}));
    EXPECT_EQ(find_all("*.FAX"), (Names{"OK.FAX"}));
}

TEST_F(DosDrive, SearchesRunSideBySideAndEndCleanly) {
    for (const char* name : {"A.FAX", "B.FAX", "X.DAT", "Y.DAT"}) {
        make_file(name, "x");
    }
    // Two searches take turns, and each must go on from its own place.
    DosFind faxes{};
    DosFind setups{};
    ASSERT_EQ(dos_findfirst("*.FAX", &faxes), FOUND);
    ASSERT_EQ(dos_findfirst("*.DAT", &setups), FOUND);
    EXPECT_STREQ(faxes.name, "A.FAX");
    EXPECT_STREQ(setups.name, "X.DAT");
    ASSERT_EQ(dos_findnext(&faxes), FOUND);
    EXPECT_STREQ(faxes.name, "B.FAX");
    EXPECT_EQ(dos_findnext(&faxes), NOT_FOUND);
    // A search that has ended stays ended, however often it is asked.
    EXPECT_EQ(dos_findnext(&faxes), NOT_FOUND);

    DosFind none{};
    EXPECT_EQ(dos_findfirst("*.PCX", &none), NOT_FOUND);
    // The same holds for one whose dos_findfirst found nothing.
    EXPECT_EQ(dos_findnext(&none), NOT_FOUND);

    // Many abandoned searches later, the one still open either goes on or ends,
    // but never reports another search's names.
    for (int i = 0; i < 100; ++i) {
        DosFind abandoned{};
        ASSERT_EQ(dos_findfirst("*.FAX", &abandoned), FOUND);
    }
    if (dos_findnext(&setups) == FOUND) {
        EXPECT_STREQ(setups.name, "Y.DAT");
    }
    // A new search still gives the full list after all those left unfinished.
    EXPECT_EQ(find_all("*.*"), (Names{"A.FAX", "B.FAX", "X.DAT", "Y.DAT"}));
}

TEST(DosWorkingDirectory, IsTheRootWhenItFits) {
    // The root takes three characters and a terminator, so four bytes are just enough and three
    // are refused.
    char buffer[4];
    ASSERT_TRUE(dos_getcwd(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "C:\\");
    EXPECT_FALSE(dos_getcwd(buffer, 3));
}

}  // namespace
