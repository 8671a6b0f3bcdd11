/*
 * Drives pick_file with key presses over real files in the test drive's directory. The search
 * pattern goes in through text_buf, and the picked name or a message comes back in the same
 * buffer, with the return value telling which. As the picker holds control until it is done, keys
 * are queued before the call, or scheduled on virtual time where files must change between two
 * keys. The page it leaves on the screen is then read back from the frame.
 */
#include "widgets/file_picker.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/colours.hpp"
#include "support/files_fixture.hpp"
#include "support/frame_screen.hpp"

namespace {

class FilePicker : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        draw_loader();
    }
    void draw_loader() {
        draw_picker_screen("ZELKORA image loader", " <F10> = other images (if any exist)", " <Esc> = exit image loader");
    }
    // N01.FAX, N02.FAX ... in name order, and a file of another kind beside them.
    void make_files(int count) {
        // Two digits keep the order of names equal to the order of numbers, so slot positions can
        // be worked out from the count.
        for (int i = 1; i <= count; ++i) {
            drive.write(file_name(i), {'F', 'A', 'X'});
        }
        drive.write("OTHER.DAT", {0});
    }
    static std::string base_name(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%02d", i);
        return name;
    }
    static std::string file_name(int i) { return base_name(i) + ".FAX"; }
    int pick(std::initializer_list<const char*> keys) {
        press(keys);
        // The pattern has to be written before every pick, because a successful one overwrites it
        // with the chosen name.
        std::strcpy(text_buf, "C:\\*.FAX");
        return pick_file();
    }
    // The names the last page shows, "" for an empty slot.
    static bool page_shows(const std::vector<std::string>& names) {
        const Screen screen = frame_screen();
        for (size_t i = 0; i < 9; ++i) {
            // Slots are ten pixels apart, from y = 15 for F1 to 95 for F9. An unused slot must be
            // white where its name would stand, yet still show its key label.
            const int y = 15 + 10 * static_cast<int>(i);
            const bool shown = i < names.size() && !names[i].empty()
                                   ? text_at(screen, 64, y, names[i])
                                   : screen.all(64, y, 128, y + 9, WHITE);
            if (!shown || !text_at(screen, 0, y, " <F" + std::to_string(i + 1) + "> =")) {
                return false;
            }
        }
        return true;
    }
    static std::vector<std::string> names(int first, int last) {
        std::vector<std::string> list;
        for (int i = first; i <= last; ++i) {
            list.push_back(base_name(i));
        }
        return list;
    }
};

TEST_F(FilePicker, PagesOfNineStartAgainAfterTheSearchRunsOut) {
    struct PageCase {
        int files;
        std::vector<const char*> keys;
        std::string picked;
        std::vector<std::string> last_page;
    };
    // Four files run out within the first page, so F10 starts again at once. Nine fill it exactly,
    // and the end is found only on the next page, which is empty; another F10 is needed to return.
    // With twelve, the second page holds N10 to N12, and F3 there picks N12.
    const PageCase cases[] = {
        {4, {"F4"}, "N04", names(1, 4)},
        {4, {"F10", "F2"}, "N02", names(1, 4)},
        {4, {"F5"}, "", names(1, 4)},
        {9, {"F9"}, "N09", names(1, 9)},
        {9, {"F10", "F1"}, "", {}},
        {9, {"F10", "F10", "F9"}, "N09", names(1, 9)},
        {12, {"F10", "F3"}, "N12", names(10, 12)},
        {12, {"F10", "F4"}, "", names(10, 12)},
        {12, {"F10", "F10", "F1"}, "N01", names(1, 9)},
        {12, {"F10", "F10", "F10", "F2"}, "N11", names(10, 12)},
    };
    for (const PageCase& c : cases) {
        // Each case starts from an empty directory, or the files of a larger case would still be
        // listed in a smaller one.
        std::filesystem::remove_all(drive.dir());
        std::filesystem::create_directory(drive.dir());
        make_files(c.files);
        draw_loader();
        for (const char* key : c.keys) {
            press(key);
        }
        std::strcpy(text_buf, "C:\\*.FAX");
        // An empty slot counts as a pick too: the result is the same and only the empty name tells
        // it apart, so a caller has to look at text_buf.
        EXPECT_EQ(pick_file(), PICKED_NAME);
        EXPECT_EQ(text_buf, c.picked) << c.files << " files, last key " << c.keys.back();
        EXPECT_TRUE(page_shows(c.last_page)) << c.files << " files, last key " << c.keys.back();
    }
    EXPECT_EQ(test_host.chirps, 0);
}

TEST_F(FilePicker, EscLeavesWithThreeChirpsAndOnlyOtherExtendedKeysAreRefused) {
    make_files(2);
    // Letters, digits, Enter and Space are passed over without a sound.
    EXPECT_EQ(pick({"a", "Enter", "Space", "1", "Up", "F11", "Home", "Esc"}), PICKER_LEFT);
    EXPECT_STREQ(text_buf, "C:\\*.FAX");
    EXPECT_EQ(test_host.chirps, 3 + 3) << "one for each of Up, F11 and Home, three for Esc";
    EXPECT_FALSE(key_waiting());
}

TEST_F(FilePicker, NoMatchReturnsAtOnceWithItsMessage) {
    drive.write("OTHER.DAT", {0});
    // The directory's name matches the pattern, but only files count.
    std::filesystem::create_directory(drive.dir() / "DIR.FAX");
    EXPECT_EQ(pick({"F1"}), NO_FILE_FOUND);
    EXPECT_STREQ(text_buf, " No file found!! Press any key");
    EXPECT_TRUE(key_waiting()) << "the picker waits for no key";
    EXPECT_EQ(test_host.chirps, 0);
}

TEST_F(FilePicker, FilesThatVanishWhileItIsOpenLeaveNoFileFound) {
    make_files(9);
    test_host.at(ticks_from_ms(10), [this] {
        for (int i = 1; i <= 9; ++i) {
            std::filesystem::remove(drive.dir() / file_name(i));
        }
    });
    // Nine files fill the first page exactly, so the first F10 goes on to an empty page. Only the
    // second starts the search again, and that one finds nothing.
    test_host.at(ticks_from_ms(20), [] { press("F10"); });
    test_host.at(ticks_from_ms(30), [] { press("F10"); });
    std::strcpy(text_buf, "C:\\*.FAX");
    EXPECT_EQ(pick_file(), NO_FILE_FOUND);
    EXPECT_STREQ(text_buf, " No file found!! Press any key");
}

TEST_F(FilePicker, AFileAddedWhileItIsOpenShowsWhenTheListStartsAgain) {
    make_files(3);
    // A.FAX sorts before N01.FAX. Three files do not fill a page, so a single F10 starts the list
    // again and the new file takes the F1 slot.
    test_host.at(ticks_from_ms(10), [this] { drive.write("A.FAX", {0}); });
    test_host.at(ticks_from_ms(20), [] { press("F10"); });
    test_host.at(ticks_from_ms(30), [] { press("F1"); });
    std::strcpy(text_buf, "C:\\*.FAX");
    EXPECT_EQ(pick_file(), PICKED_NAME);
    EXPECT_STREQ(text_buf, "A");
}

}  // namespace
