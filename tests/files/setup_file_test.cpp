/*
 * Tests the setup file at two levels: encode_setup and decode_setup on bytes in memory, then
 * write_setup and load_setup on the fixture's drive and the program's global settings. A file is
 * the signature word with its zero and nine body bytes: image adjust, black edge, white edge and
 * lpm in two bytes each, and page wrap in one. A body byte 0x0A is stored with 0x0D before it, and
 * reading takes that away again. The codec passes any value through; it is loading that checks
 * ranges and keeps the present setting in place of a value it refuses.
 */
#include "files/setup_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/state.hpp"
#include "support/files_fixture.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes SIGNATURE = {'Z', 'e', 'l', 'k', 'o', 'r', 'a', 0x00};

// The body is taken as it lies in the file and nothing is inserted here, so a case has to spell
// out each 0x0D before a 0x0A itself.
Bytes setup_bytes(const Bytes& body) {
    Bytes bytes = SIGNATURE;
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes encoded(const SetupValues& setup) {
    uint8_t bytes[SETUP_FILE_MAX];
    const size_t length = encode_setup(setup, bytes);
    return {bytes, bytes + length};
}

bool same(const SetupValues& a, const SetupValues& b) {
    return a.image_adjust == b.image_adjust && a.black_edge == b.black_edge && a.white_edge == b.white_edge &&
           a.lpm == b.lpm && a.page_wrap == b.page_wrap;
}

TEST(SetupCodec, StoresTheBodyHighByteFirstWithEachLineFeedAfterACarriageReturn) {
    struct EncodeCase {
        SetupValues setup;
        Bytes file;
    };
    // 10 is 0x000A and grows to 00 0D 0A, while -200 is stored as 0xFF38. The 0x0D in 525 (0x020D)
    // and the 0x1A in 538 (0x021A) are written unchanged. Page wrap has one byte, so 0x10A keeps
    // its low byte 0x0A, which gets its carriage return too.
    const EncodeCase cases[] = {
        {{0, 920, 628, 120, 0}, setup_bytes({0x00, 0x00, 0x03, 0x98, 0x02, 0x74, 0x00, 0x78, 0x00})},
        {{10, 920, 628, 120, 0}, setup_bytes({0x00, 0x0D, 0x0A, 0x03, 0x98, 0x02, 0x74, 0x00, 0x78, 0x00})},
        {{-200, 1000, 525, 240, 1}, setup_bytes({0xFF, 0x38, 0x03, 0xE8, 0x02, 0x0D, 0x00, 0xF0, 0x01})},
        {{0x0A0A, 0x0A0A, 538, 60, 0x10A},
         setup_bytes({0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A, 0x02, 0x1A, 0x00, 0x3C, 0x0D, 0x0A})},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(encoded(c.setup), c.file) << "image adjust " << c.setup.image_adjust;
    }
    // Eight signature bytes and nine of body; the 0x0A in the next line's value adds one more.
    EXPECT_EQ(encoded({0, 920, 628, 120, 0}).size(), 17u);
    EXPECT_EQ(encoded({10, 920, 628, 120, 0}).size(), 18u);
}

TEST(SetupCodec, ReadsBackEveryValueItWrites) {
    // The last two setups lie outside the ranges that loading accepts and still have to come back.
    // 0x0D0A is the hard one: it is stored as 0D 0D 0A, and the reader may drop only the carriage
    // return directly before the line feed.
    const SetupValues setups[] = {
        {10, 920, 628, 120, 0},   {0, 920, 525, 90, 1},     {0, 920, 538, 180, 0},
        {-32768, 65535, 0, 0, 1}, {0x0A0A, 0x0D0A, 0x0A0D, 0x1A0A, 0x0A},
    };
    for (const SetupValues& setup : setups) {
        const Bytes file = encoded(setup);
        const std::optional<SetupValues> back = decode_setup(file);
        // Without a value the dereference below would be undefined, so the test stops here.
        ASSERT_TRUE(back) << "white edge " << setup.white_edge;
        EXPECT_TRUE(same(*back, setup)) << "white edge " << setup.white_edge;
    }
}

TEST(SetupCodec, ReadsTheSignatureAsAWordAndTheBodyAsDosText) {
    const Bytes body = {0x00, 0x05, 0x03, 0x98, 0x02, 0x74, 0x00, 0x78, 0x01};
    // Puts another head before the same good body, so that a refusal can only be due to the head.
    auto with = [&](Bytes head) {
        head.insert(head.end(), body.begin(), body.end());
        return head;
    };
    struct DecodeCase {
        const char* what;
        Bytes file;
        bool taken;
        int16_t image_adjust;
    };
    // One byte, a zero or a blank, ends the word and does not count as body; white space before
    // the word is skipped. Bytes behind the ninth body byte are ignored, but eight are too few. A
    // carriage return is dropped only before a line feed, so 0x0D 0x05 reads as 0x0D05. For
    // refused files the last column is not compared.
    const DecodeCase cases[] = {
        {"as written", setup_bytes(body), true, 5},
        {"white space before the word", with({' ', '\t', '\n', 'Z', 'e', 'l', 'k', 'o', 'r', 'a', 0}), true, 5},
        {"a blank ends the word", with({'Z', 'e', 'l', 'k', 'o', 'r', 'a', ' '}), true, 5},
        {"longer file", [&] { Bytes b = setup_bytes(body); b.insert(b.end(), 100, 0xEE); return b; }(), true, 5},
        {"a lone carriage return is a byte", setup_bytes({0x0D, 0x05, 0x03, 0x98, 0x02, 0x74, 0x00, 0x78, 0x01}),
         true, 0x0D05},
        {"0x1A is a byte", setup_bytes({0x1A, 0x1A, 0x03, 0x98, 0x02, 0x74, 0x00, 0x78, 0x01}), true, 0x1A1A},
        {"signature only", SIGNATURE, false, 0},
        {"one body byte short", setup_bytes({0x00, 0x05, 0x03, 0x98, 0x02, 0x74, 0x00, 0x78}), false, 0},
        {"a carriage return at the end is the last body byte",
         setup_bytes({0x00, 0x05, 0x03, 0x98, 0x02, 0x74, 0x00, 0x78, 0x0D}), true, 5},
        {"another program's file", with({'P', 'K', 0x03, 0x04, 0x14, 0x00, 0x00, 0x00}), false, 0},
        {"wrong case", with({'Z', 'E', 'L', 'K', 'O', 'R', 'A', 0}), false, 0},
        {"word too long", with(Bytes(41, 'Z')), false, 0},
        {"the word runs on", with({'Z', 'e', 'l', 'k', 'o', 'r', 'a', 's', 0}), false, 0},
        {"empty", {}, false, 0},
    };
    for (const DecodeCase& c : cases) {
        const std::optional<SetupValues> setup = decode_setup(c.file);
        ASSERT_EQ(setup.has_value(), c.taken) << c.what;
        if (setup) {
            EXPECT_EQ(setup->image_adjust, c.image_adjust) << c.what;
            EXPECT_EQ(setup->black_edge, 920) << c.what;
        }
    }
}

using SetupFile = FilesTest;

TEST_F(SetupFile, WriteThenLoadGivesBackTheSettings) {
    image_adjust = 10;
    white_edge = 538;
    lpm = 240;
    page_wrap = 1;
    ASSERT_EQ(write_setup("EDGES.DAT"), 0);
    EXPECT_STREQ(current_setup, "EDGES.DAT");
    // black_edge was not set above, so the file holds the 920 it has from the start.
    EXPECT_EQ(drive.read("EDGES.DAT"), encoded({10, 920, 538, 240, 1}));

    // Puts other values in place first; otherwise the checks below would pass even if the load did
    // nothing.
    reset_core_state();
    std::strcpy(text_buf, "EDGES.DAT");
    EXPECT_EQ(load_setup(0), 0);
    EXPECT_EQ(image_adjust, 10);
    EXPECT_EQ(white_edge, 538);
    EXPECT_EQ(lpm, 240);
    EXPECT_EQ(page_wrap, 1);
    EXPECT_STREQ(current_setup, "EDGES.DAT");
    EXPECT_EQ(test_host.chirps, 5);
}

TEST_F(SetupFile, RewritingTheCurrentSetupKeepsItsName) {
    ASSERT_EQ(write_setup("A.DAT"), 0);
    lpm = 60;
    // The argument is the same array that write_setup sets, so the name has to survive being both
    // source and target.
    EXPECT_EQ(write_setup(current_setup), 0);
    EXPECT_STREQ(current_setup, "A.DAT");
    EXPECT_EQ(drive.read("A.DAT"), encoded({0, 920, 628, 60, 0}));
}

TEST_F(SetupFile, AFileThatCannotBeCreatedLeavesNoSetupNamed) {
    std::strcpy(current_setup, "OLD.DAT");
    std::filesystem::create_directory(drive.dir() / "DIR.DAT");
    // A name with nothing before its extension, one taken by a directory, and one in a directory
    // that does not exist.
    for (const char* name : {".DAT", "DIR.DAT", "NOWHERE\\X.DAT"}) {
        EXPECT_EQ(write_setup(name), 1) << name;
        EXPECT_STREQ(current_setup, "none") << name;
    }
}

TEST_F(SetupFile, EachValueIsTakenOnlyInRange) {
    struct RangeCase {
        SetupValues stored;
        SetupValues taken;
    };
    // The two edges stand or fall together: a white edge of 399 also costs the valid black edge of
    // 900, and equal or swapped edges are refused as a pair. Speed and page wrap are judged one by
    // one, so 100 lines per minute becomes 120 and page wrap 2 becomes 0 while edges of 1000 and
    // 600 are kept.
    const RangeCase cases[] = {
        {{-5, 1200, 400, 60, 1}, {-5, 1200, 400, 60, 1}},
        {{7, 1201, 628, 90, 0}, {7, 920, 628, 90, 0}},
        {{7, 900, 399, 180, 0}, {7, 920, 628, 180, 0}},
        {{7, 700, 700, 120, 0}, {7, 920, 628, 120, 0}},
        {{7, 700, 800, 120, 0}, {7, 920, 628, 120, 0}},
        {{7, 1000, 600, 100, 2}, {7, 1000, 600, 120, 0}},
        {{7, 1000, 600, 0, 1}, {7, 1000, 600, 120, 1}},
    };
    for (const RangeCase& c : cases) {
        // Brings back 920, 628, 120 and 0, the values that must remain wherever a stored one is
        // refused.
        reset_core_state();
        drive.write("R.DAT", encoded(c.stored));
        std::strcpy(text_buf, "R.DAT");
        ASSERT_EQ(load_setup(0), 0);
        EXPECT_TRUE(same({image_adjust, black_edge, white_edge, lpm, page_wrap}, c.taken))
            << "stored " << c.stored.black_edge << " " << c.stored.white_edge << " " << c.stored.lpm << " "
            << c.stored.page_wrap;
    }
}

TEST_F(SetupFile, ARefusedFileChangesNothing) {
    drive.write("SIG.DAT", SIGNATURE);
    // 18 bytes, enough for a whole setup, so the refusal must come from the signature and not from
    // the length.
    drive.write("OTHER.DAT", {'P', 'K', 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::filesystem::create_directory(drive.dir() / "DIR.DAT");
    struct RefusedCase {
        const char* name;
        const char* message;
    };
    const RefusedCase cases[] = {
        {"SIG.DAT", " Can't load setup SIG.DAT !!!"},
        {"OTHER.DAT", " Can't load setup OTHER.DAT !!!"},
        {"GONE.DAT", " Can't load setup GONE.DAT !!!"},
        {".DAT", " Can't load setup .DAT !!!"},
        {"DIR.DAT", " Can't load setup DIR.DAT !!!"},
    };
    std::strcpy(current_setup, "KEPT.DAT");
    for (const RefusedCase& c : cases) {
        // text_buf carries the name in and the message out, so it is filled again before each
        // load.
        std::strcpy(text_buf, c.name);
        EXPECT_EQ(load_setup(0), 1) << c.name;
        EXPECT_STREQ(text_buf, c.message);
        EXPECT_STREQ(current_setup, "KEPT.DAT");
        EXPECT_EQ(lpm, 120);
    }
    EXPECT_EQ(test_host.chirps, 0);
}

}  // namespace
