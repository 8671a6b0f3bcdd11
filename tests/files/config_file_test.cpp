/*
 * Checks the configuration both ways: bytes placed on a temporary drive go through read_config
 * into global program state, and write_config turns that state back into bytes, compared whole.
 * Because the state is global, it is reset and the gray palette set up before a read, or one
 * case's values could pass for the next one's defaults. Damaged fields fall back one by one, and a
 * setup named in the configuration is loaded on top of it or dropped.
 */
#include "files/config_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/state.hpp"
#include "program_state.hpp"
#include "platform/pc/frame.hpp"
#include "platform/pc/graphics.hpp"
#include "support/temp_drive.hpp"
#include "support/test_host.hpp"

namespace {

// Spelled out rather than taken from gray_table, so a changed default shows up as a failure.
const std::vector<uint8_t> DEFAULT_GRAYS = {63, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0};

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        reset_program_state();
        init_gray_palette();
    }
    std::vector<uint8_t> grays() const { return {gray_table, gray_table + GRAY_LEVELS}; }

    ScopedTestHost test_host;
    TempDrive drive;
};

// Lays out port, irq, the grays, image adjust with its high byte first, then the name and its
// zero. With 16 grays and "none" that is 2 + 16 + 2 + 5 = 25 bytes.
std::vector<uint8_t> config_bytes(uint8_t port, uint8_t irq, const std::vector<uint8_t>& grays,
                                  uint8_t adjust_high, uint8_t adjust_low, const char* name) {
    std::vector<uint8_t> bytes(grays.size() + 4);
    bytes[0] = port;
    bytes[1] = irq;
    std::copy(grays.begin(), grays.end(), bytes.begin() + 2);
    bytes[grays.size() + 2] = adjust_high;
    bytes[grays.size() + 3] = adjust_low;
    for (const char* c = name; *c != '\0'; ++c) {
        bytes.push_back(static_cast<uint8_t>(*c));
    }
    bytes.push_back(0);
    return bytes;
}

TEST_F(ConfigFile, DefaultsAreWrittenAs25Bytes) {
    write_config();
    EXPECT_EQ(drive.read("zelkora.cfg"), config_bytes(2, 1, DEFAULT_GRAYS, 0, 0, "none"));
}

TEST_F(ConfigFile, RoundTripsByteForByte) {
    const std::vector<uint8_t> grays = {63, 60, 50, 48, 44, 40, 36, 33, 28, 24, 20, 16, 12, 8, 2, 1};
    const std::vector<uint8_t> stored = config_bytes(4, 0, grays, 0xFF, 0x38, "none");
    drive.write("zelkora.cfg", stored);
    read_config();
    EXPECT_EQ(com_port, 4);
    EXPECT_EQ(irq_swap, 0);
    // The local vector hides the fixture's method of the same name, hence this->.
    EXPECT_EQ(this->grays(), grays);
    // 0xFF38 is 65336 unsigned; as a signed 16-bit value it is 65336 - 65536 = -200.
    EXPECT_EQ(image_adjust, -200);
    // Reading must also reach the display registers, not just gray_table: entry 14 of the stored
    // grays is 2.
    EXPECT_EQ(frame().register_gray[palette.colors[14]], 2);
    write_config();
    EXPECT_EQ(drive.read("zelkora.cfg"), stored);
}

TEST_F(ConfigFile, NoFileKeepsTheDefaults) {
    read_config();
    EXPECT_EQ(com_port, 2);
    EXPECT_EQ(grays(), DEFAULT_GRAYS);
    EXPECT_FALSE(drive.exists("zelkora.cfg"));
}

TEST_F(ConfigFile, DamagedFilesKeepTheDefaultsOfWhatCannotBeRead) {
    std::vector<uint8_t> bright = DEFAULT_GRAYS;
    // One past the brightest level accepted, 63. This single entry makes the reader refuse the
    // whole table, not just replace the entry.
    bright[3] = 64;
    const std::string long_name(13, 'X');
    struct DamageCase {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t port, irq;
        int16_t adjust;
    };
    // A bad field costs only itself: port 5 falls back to 2, yet the adjust of 7 behind it is
    // still taken. A table cut after three grays is not applied in part.
    const DamageCase cases[] = {
        {"empty", {}, 2, 1, 0},
        {"port and irq only", {3, 0}, 3, 0, 0},
        {"port out of range", config_bytes(5, 1, DEFAULT_GRAYS, 0, 7, "none"), 2, 1, 7},
        {"port zero", config_bytes(0, 0, DEFAULT_GRAYS, 0, 0, "none"), 2, 0, 0},
        {"irq flag 2", config_bytes(1, 2, DEFAULT_GRAYS, 0, 0, "none"), 1, 1, 0},
        {"brightness 64", config_bytes(1, 0, bright, 0, 0, "none"), 1, 0, 0},
        {"gray table cut short", {1, 0, 63, 50, 40}, 1, 0, 0},
        {"no name", config_bytes(3, 1, DEFAULT_GRAYS, 0, 9, ""), 3, 1, 9},
        {"name too long", config_bytes(3, 1, DEFAULT_GRAYS, 0, 9, long_name.c_str()), 3, 1, 9},
    };
    for (const DamageCase& c : cases) {
        reset_program_state();
        init_gray_palette();
        drive.write("zelkora.cfg", c.bytes);
        read_config();
        EXPECT_EQ(com_port, c.port) << c.what;
        EXPECT_EQ(irq_swap, c.irq) << c.what;
        EXPECT_EQ(grays(), DEFAULT_GRAYS) << c.what;
        EXPECT_EQ(image_adjust, c.adjust) << c.what;
        EXPECT_STREQ(current_setup, "none") << c.what;
    }
}

TEST_F(ConfigFile, TheSetupItNamesIsLoadedAndNamedAgainWhenWritten) {
    const std::vector<uint8_t> stored = config_bytes(2, 1, DEFAULT_GRAYS, 0, 40, "EDGES.DAT");
    drive.write("zelkora.cfg", stored);
    // Image adjust 10 is stored as 00 0D 0A: the 0D before the 0A is no part of the number.
    // Counted as data, it would give 13 and shift the edges, 03E8 (1000) and 021A (538), by a
    // byte.
    const std::vector<uint8_t> edges = {'Z', 'e', 'l', 'k', 'o', 'r', 'a', 0,    0x00, 0x0D,
                                        0x0A, 0x03, 0xE8, 0x02, 0x1A, 0x00, 0xB4, 0x01};
    drive.write("EDGES.DAT", edges);
    read_config();
    EXPECT_STREQ(current_setup, "EDGES.DAT");
    EXPECT_EQ(image_adjust, 10) << "the setup's image adjust wins over the configuration's";
    EXPECT_EQ(black_edge, 1000);
    EXPECT_EQ(white_edge, 538);
    EXPECT_EQ(lpm, 180);
    EXPECT_EQ(page_wrap, 1);
    write_config();
    // The adjust written is the setup's 10, no longer 40, and here it takes no extra 0D.
    EXPECT_EQ(drive.read("zelkora.cfg"), config_bytes(2, 1, DEFAULT_GRAYS, 0, 10, "EDGES.DAT"));
}

TEST_F(ConfigFile, ASetupThatCannotBeLoadedIsDroppedWithoutAWord) {
    // Its image adjust is 1, so the 40 expected below shows that nothing of it was applied.
    const std::vector<uint8_t> valid = {'Z', 'e', 'l', 'k', 'o', 'r', 'a', 0, 0, 1, 3, 0xE8, 2, 0x1A, 0, 0xB4, 1};
    struct DroppedCase {
        const char* name;       // in the configuration
        const char* host_name;  // the file on the drive, if any
        std::vector<uint8_t> setup;
    };
    // A file that is absent, one that ends after its marker, and a complete one in a subdirectory.
    const DroppedCase cases[] = {
        {"GONE.DAT", nullptr, {}},
        {"SHORT.DAT", "SHORT.DAT", {'Z', 'e', 'l', 'k', 'o', 'r', 'a', 0}},
        {"FAX\\EDGES.DAT", "FAX/EDGES.DAT", valid},
    };
    std::filesystem::create_directory(drive.dir() / "FAX");
    for (const DroppedCase& c : cases) {
        reset_program_state();
        init_gray_palette();
        if (c.host_name != nullptr) {
            drive.write(c.host_name, c.setup);
        }
        drive.write("zelkora.cfg", config_bytes(3, 0, DEFAULT_GRAYS, 0, 40, c.name));
        read_config();
        EXPECT_STREQ(current_setup, "none") << c.name;
        EXPECT_EQ(image_adjust, 40) << c.name;
        EXPECT_EQ(com_port, 3) << c.name;
        write_config();
        // The dropped name is not kept for a later try: the next write replaces it with "none".
        EXPECT_EQ(drive.read("zelkora.cfg"), config_bytes(3, 0, DEFAULT_GRAYS, 0, 40, "none")) << c.name;
    }
}

}  // namespace
