/*
 * Saves and loads pictures on the fixture's drive and compares the file, the ring, the origin, the
 * picture's name, the message and the chirps with what is expected. A picture file is a signature
 * of three bytes and then the 307200 bytes of the ring, written from view_origin onwards and
 * wrapping at the ring's end. Loading puts them back from ring_start and sets the origin there, so
 * the ring may be turned while the screen stays the same. load_image waits for a key, so a test
 * queues one before the call or has the host clock press it.
 */
#include "files/fax_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/frame.hpp"
#include "support/file_bytes.hpp"
#include "support/files_fixture.hpp"
#include "support/frame_screen.hpp"
#include "view/screen_render.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

class FaxFile : public FilesTest {
protected:
    // A picture in which every byte says where it stands.
    static void craft_ring() {
        // A row of 640 bytes advances i * 7 by 4480, which is 128 modulo 256, so without the row
        // number every second row would be the same. With it, a byte differs by 2 from the one two
        // rows below.
        for (int i = 0; i < RING_SIZE; ++i) {
            ring_start[i] = static_cast<uint8_t>(i * 7 + i / RING_COLUMNS);
        }
    }
    static Bytes pattern(size_t size, uint8_t seed) {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i) {
            // i * 13 alone repeats every 256 bytes; the step after each 1000 bytes breaks that,
            // and the seed keeps the pictures of different tests apart.
            bytes[i] = static_cast<uint8_t>(i * 13 + seed + i / 1000);
        }
        return bytes;
    }
    static std::vector<uint8_t> shown() {
        // The tests write to the ring directly, so the redraw is requested by hand before
        // rendering.
        redraw_pending = 1;
        render_view();
        return frame_screen().colours;
    }
    int load(const std::vector<const char*>& keys) {
        press(keys);
        return load_image();
    }
};

TEST_F(FaxFile, ASavedPictureStartsAtTheOriginAndLoadsBackToTheSameScreen) {
    craft_ring();
    // Row 5, column 321, so the saved picture begins at ring byte 3521 and has to wrap inside a
    // row, not just between rows.
    view_origin = ring_start + 5 * RING_COLUMNS + 321;
    const Bytes expected = fax_file(ring_from(view_origin));
    const std::vector<uint8_t> screen_before = shown();
    setfillstyle(EMPTY_FILL, 5);

    EXPECT_EQ(save_image("PIC.FAX"), 0);
    EXPECT_EQ(drive.read("PIC.FAX"), expected);
    EXPECT_STREQ(current_image, "PIC.FAX");
    EXPECT_EQ(test_host.chirps, 5);
    EXPECT_TRUE(text_at(frame_screen(), 16, 225, "Saving image : PIC.FAX"));

    ring_clear();
    // Ring and name are wiped so that what is found after the load can only have come from the
    // file.
    std::strcpy(current_image, "none");
    EXPECT_EQ(load({"F1"}), 0);
    EXPECT_EQ(view_origin, ring_start);
    EXPECT_EQ(Bytes(ring_start, ring_end), Bytes(expected.begin() + 3, expected.end()));
    EXPECT_STREQ(current_image, "PIC.FAX");
    // The count is not reset in between: five chirps for the save and five for the load.
    EXPECT_EQ(test_host.chirps, 10);
    EXPECT_TRUE(shown() == screen_before);
}

TEST_F(FaxFile, SavingReplacesAFileOfThatName) {
    drive.write("PIC.FAX", {'o', 'l', 'd'});
    // With the origin on the last byte, the file takes one byte from the ring's end and all the
    // others from its start, which still holds the cleared value 0x88.
    view_origin = ring_end - 1;
    ring_start[RING_SIZE - 1] = 0x5A;
    EXPECT_EQ(save_image("PIC.FAX"), 0);
    const Bytes file = drive.read("PIC.FAX");
    ASSERT_EQ(file.size(), 307203u);
    EXPECT_EQ(file[3], 0x5A) << "the last byte of the ring comes first";
    EXPECT_EQ(file[4], 0x88);
}

TEST_F(FaxFile, AFileThatCannotBeCreatedLeavesThePictureWithoutAName) {
    std::strcpy(current_image, "OLD.FAX");
    // A directory already bears the first name, so no file can be created under it; the second
    // name has nothing before its extension.
    std::filesystem::create_directory(drive.dir() / "DIR.FAX");
    for (const char* name : {"DIR.FAX", ".FAX"}) {
        test_host.chirps = 0;
        EXPECT_EQ(save_image(name), 1) << name;
        EXPECT_STREQ(current_image, "none");
        EXPECT_EQ(test_host.chirps, 3);
    }
    std::strcpy(image_path, "C:\\NOWHERE\\");
    EXPECT_EQ(save_image("PIC.FAX"), 1);
    EXPECT_FALSE(drive.exists("PIC.FAX"));
}

TEST_F(FaxFile, EveryFailedLoadLeavesThePictureItsOriginAndItsName) {
    const Bytes pairs = pattern(RING_SIZE, 3);
    const Bytes whole = fax_file(pairs);
    // 307202 bytes: the signature is right, but the last byte of the picture is missing.
    const Bytes short_by_one(whole.begin(), whole.end() - 1);
    Bytes lower_case = whole;
    lower_case[0] = 'f';
    Bytes pcx(2000, 0);
    pcx[0] = 10;
    struct LoadCase {
        const char* what;
        Bytes file;
        std::vector<const char*> keys;
        int result;
        std::string message;
    };
    // The message tells how far the load came: a wrong or incomplete signature is "not
    // compatible", while a right signature with too few bytes behind it "can't load". F2 picks a
    // slot with no file, so the name in its message is just the extension.
    const LoadCase cases[] = {
        {"one byte short", short_by_one, {"F1"}, 1,
         " Can't load image A.FAX !!!"},
        {"signature alone", {'F', 'A', 'X'}, {"F1"}, 1, " Can't load image A.FAX !!!"},
        {"two bytes", {'F', 'A'}, {"F1"}, 1, " A.FAX is not compatible!!!"},
        {"empty", {}, {"F1"}, 1, " A.FAX is not compatible!!!"},
        {"a PCX file", pcx, {"F1"}, 1, " A.FAX is not compatible!!!"},
        {"lower-case signature", lower_case, {"F1"}, 1, " A.FAX is not compatible!!!"},
        {"an empty slot", whole, {"F2"}, 1, " Can't load image .FAX !!!"},
        {"Esc", whole, {"Esc"}, 0, ""},
    };
    for (const LoadCase& c : cases) {
        drive.write("A.FAX", c.file);
        craft_ring();
        // An origin away from ring_start shows whether a failed load has moved it.
        view_origin = ring_start + 777;
        std::strcpy(current_image, "KEPT.FAX");
        std::strcpy(text_buf, "");
        const Bytes ring_before(ring_start, ring_end);

        EXPECT_EQ(load(c.keys), c.result)
            << c.what;
        // Esc also returns 0, so 0 alone does not mean that a picture was loaded; the checks below
        // hold for that case as well.
        if (c.result != 0) {
            EXPECT_EQ(text_buf, c.message) << c.what;
        }
        EXPECT_TRUE(Bytes(ring_start, ring_end) == ring_before) << c.what;
        EXPECT_EQ(view_origin, ring_start + 777) << c.what;
        EXPECT_STREQ(current_image, "KEPT.FAX") << c.what;
    }
}

TEST_F(FaxFile, ALongerFileLoadsItsFirstPicture) {
    const Bytes pairs = pattern(RING_SIZE, 9);
    Bytes file = fax_file(pairs);
    // 5000 bytes behind a whole picture make 312203, and the surplus must not reach the ring.
    file.insert(file.end(), 5000, 0xFF);
    drive.write("LONG.FAX", file);
    EXPECT_EQ(load({"F1"}), 0);
    EXPECT_EQ(Bytes(ring_start, ring_end), pairs);
    EXPECT_STREQ(current_image, "LONG.FAX");
}

TEST_F(FaxFile, AFileThatVanishedAfterItWasListedCannotBeLoaded) {
    drive.write("GONE.FAX", fax_file(pattern(RING_SIZE, 1)));
    // The order matters: load_image lists the file at once and waits, the file goes at 10 ms, and
    // the key at 20 ms chooses a name that no longer has a file.
    test_host.at(ticks_from_ms(10), [this] { std::filesystem::remove(drive.dir() / "GONE.FAX"); });
    test_host.at(ticks_from_ms(20), [] { press("F1"); });
    EXPECT_EQ(load_image(), 1);
    EXPECT_STREQ(text_buf, " Can't load image GONE.FAX !!!");
    EXPECT_TRUE(std::all_of(ring_start, ring_end, [](uint8_t b) { return b == 0x88; }));
}

TEST_F(FaxFile, NoPictureFileInTheImageDirectory) {
    drive.write("A.DAT", {0});
    // A directory called FAX and a picture inside it must not be listed from the directory above;
    // the picture is found once image_path names that directory.
    std::filesystem::create_directory(drive.dir() / "FAX");
    drive.write("FAX/A.FAX", fax_file(pattern(RING_SIZE, 1)));
    EXPECT_EQ(load_image(), 2);
    EXPECT_STREQ(text_buf, " No file found!! Press any key");
    std::strcpy(image_path, "C:\\FAX\\");
    press("F1");
    EXPECT_EQ(load_image(), 0);
    EXPECT_STREQ(current_image, "A.FAX");
}

}  // namespace
