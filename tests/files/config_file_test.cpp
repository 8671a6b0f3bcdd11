#include "files/config_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/state.hpp"
#include "program_state.hpp"
#include "platform/frame.hpp"
#include "platform/graphics.hpp"
#include "platform/test_host.hpp"
#include "support/temp_drive.hpp"

namespace {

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

std::vector<uint8_t> config_bytes(uint8_t port, uint8_t irq, const std::vector<uint8_t>& grays,
                                  uint8_t adjust_high, uint8_t adjust_low, const char* name) {
    std::vector<uint8_t> bytes = {port, irq};
    bytes.insert(bytes.end(), grays.begin(), grays.end());
    bytes.push_back(adjust_high);
    bytes.push_back(adjust_low);
    bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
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
    EXPECT_EQ(this->grays(), grays);
    EXPECT_EQ(image_adjust, -200);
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
    bright[3] = 64;
    const std::string long_name(13, 'X');
    struct DamageCase {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t port, irq;
        int16_t adjust;
    };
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

}  // namespace
