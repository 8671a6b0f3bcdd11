// Loaders meet truncated, oversized and random files, a seeded run of two
// thousand of each kind: each is refused or taken whole, and the settings stay
// in their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "files/config_file.hpp"
#include "files/fax_file.hpp"
#include "files/setup_file.hpp"
#include "support/file_bytes.hpp"
#include "support/files_fixture.hpp"
#include "support/program_test.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Damage { truncated, oversized, bytes_changed, random };

// A seeded table: the same damaged files in every run.
class DamagedFiles {
public:
    // Each draw advances the one generator, so the file of a given round depends on all the draws
    // before it. Adding a kind, reordering the switch or drawing once more changes every later
    // file of the run.
    explicit DamagedFiles(uint32_t seed) : random_(seed) {}

    Bytes damage(const Bytes& good, Damage kind, size_t random_size_max) {
        Bytes bytes = good;
        switch (kind) {
            case Damage::truncated:
                // The new length runs from 0 to one less than the good one, so the file is at
                // least a byte short and may be empty: 0 to 17 bytes for GOOD_SETUP with its 18.
                bytes.resize(below(good.size()));
                break;
            case Damage::oversized:
                // Adds between 1 and size + 4096 bytes behind an untouched good file; GOOD_SETUP
                // grows from 18 to between 19 and 4132 bytes.
                for (size_t n = 1 + below(good.size() + 4096); n > 0; --n) {
                    bytes.push_back(byte());
                }
                break;
            case Damage::bytes_changed:
                // One to eight writes, which may hit the same place twice or write the value
                // already there, so a file can come out unchanged. The good file must not be
                // empty, as there would be no byte to change.
                for (int n = 1 + static_cast<int>(below(8)); n > 0; --n) {
                    bytes[below(bytes.size())] = byte();
                }
                break;
            case Damage::random:
                // The + 1 lets the size reach random_size_max itself; 0 is possible too.
                bytes.resize(below(random_size_max + 1));
                std::generate(bytes.begin(), bytes.end(), [this] { return byte(); });
                break;
        }
        return bytes;
    }

private:
    // With n at 0 the upper bound n - 1 would wrap to the largest size_t, so that case is answered
    // before the distribution is built.
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    // Drawn as int and narrowed, because the standard does not allow uniform_int_distribution over
    // 8-bit types.
    uint8_t byte() { return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_)); }
    std::mt19937 random_;
};

constexpr Damage ALL_DAMAGE[] = {Damage::truncated, Damage::oversized, Damage::bytes_changed, Damage::random};
// A few thousand inputs per loader, in seconds.
constexpr int ROUNDS = 500;

// The signature with its zero, then high byte first: 0x0D 0x0A stands for the single byte 0x0A and
// gives image adjust 10, 0x0398 is 920, 0x0274 is 628, 0x00B4 is 180, and the last byte is page
// wrap 1.
const Bytes GOOD_SETUP = {'Z', 'e', 'l', 'k', 'o', 'r', 'a', 0, 0x00, 0x0D, 0x0A, 0x03, 0x98, 0x02, 0x74, 0x00, 0xB4, 0x01};
const Bytes GOOD_CONFIG = {3, 0, 63, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0, 0x01, 0x02,
                           'S', '.', 'D', 'A', 'T', 0};

// The edges are checked as a chain, 400 <= white_edge < black_edge <= 1200, so two values that are
// each plausible still fail when they are equal or swapped. image_adjust has no bound here.
bool settings_in_range() {
    const bool speed = lpm == 60 || lpm == 90 || lpm == 120 || lpm == 180 || lpm == 240;
    return speed && page_wrap <= 1 && white_edge >= 400 && white_edge < black_edge && black_edge <= 1200;
}

using DamagedLoads = FilesTest;

TEST_F(DamagedLoads, SetupFilesAreRefusedOrTakenInRange) {
    DamagedFiles table(7);
    for (int round = 0; round < ROUNDS; ++round) {
        for (const Damage kind : ALL_DAMAGE) {
            reset_core_state();
            drive.write("D.DAT", table.damage(GOOD_SETUP, kind, 6000));
            // load_setup(0) takes the name from text_buf and a refusal leaves its message there,
            // so the name has to be set again for each file.
            std::strcpy(text_buf, "D.DAT");
            const int result = load_setup(0);
            EXPECT_TRUE(result == 0 || result == 1) << "round " << round;
            EXPECT_TRUE(settings_in_range()) << "round " << round;
            EXPECT_STREQ(current_setup, result == 0 ? "D.DAT" : "none");
        }
    }
}

TEST_F(DamagedLoads, ConfigurationsKeepEveryValueInRange) {
    DamagedFiles table(11);
    // GOOD_CONFIG ends with this name, so a configuration whose name survives the damage points to
    // a setup that exists and is good.
    drive.write("S.DAT", GOOD_SETUP);
    for (int round = 0; round < ROUNDS; ++round) {
        for (const Damage kind : ALL_DAMAGE) {
            reset_core_state();
            init_gray_palette();
            drive.write("zelkora.cfg", table.damage(GOOD_CONFIG, kind, 6000));
            read_config();
            EXPECT_TRUE(com_port >= 1 && com_port <= 4) << "round " << round;
            EXPECT_LE(irq_swap, 1);
            EXPECT_TRUE(std::all_of(gray_table, gray_table + GRAY_LEVELS, [](uint8_t g) { return g <= 63; }));
            // The name has to end inside its array even when the damage removed the zero that
            // closes it in the file.
            EXPECT_LT(std::strlen(current_setup), sizeof current_setup);
            EXPECT_TRUE(settings_in_range());
        }
    }
}

TEST_F(DamagedLoads, PicturesAreTakenWholeOrNotAtAll) {
    DamagedFiles table(13);
    Bytes pairs(RING_SIZE);
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Without the shifted part the bytes would repeat every 256, and a picture loaded 256
        // bytes off would still compare equal.
        pairs[i] = static_cast<uint8_t>(i ^ (i >> 8));
    }
    const Bytes good = fax_file(pairs);
    for (int round = 0; round < ROUNDS; ++round) {
        for (const Damage kind : ALL_DAMAGE) {
            ring_clear();
            std::strcpy(current_image, "none");
            const Bytes file = table.damage(good, kind, 2 * good.size());
            drive.write("D.FAX", file);
            // The key is queued before the call because load_image waits for a choice; D.FAX is
            // the one picture on the drive and so stands in the first slot.
            press("F1");
            const int result = load_image();
            // The verdict is worked out from the bytes, not from the kind of damage: a changed
            // byte behind the signature still makes a loadable picture, while one missing byte
            // does not. The size is tested first, so the three signature bytes are compared only
            // when they exist.
            const bool whole = file.size() >= good.size() && std::equal(file.begin(), file.begin() + 3, good.begin());
            ASSERT_EQ(result, whole ? 0 : 1) << "round " << round << ", " << file.size() << " bytes";
            const Bytes expected = whole ? Bytes(file.begin() + 3, file.begin() + 3 + RING_SIZE) : Bytes(RING_SIZE, 0x88);
            EXPECT_TRUE(Bytes(ring_start, ring_end) == expected) << "round " << round;
            EXPECT_STREQ(current_image, whole ? "D.FAX" : "none");
        }
    }
}

using DamagedStart = ProgramTest;

TEST_F(DamagedStart, TheProgramStartsAndEndsWhateverItsFilesHold) {
    DamagedFiles table(17);
    for (const Damage kind : ALL_DAMAGE) {
        drive.write("zelkora.cfg", table.damage(GOOD_CONFIG, kind, 6000));
        drive.write("S.DAT", table.damage(GOOD_SETUP, kind, 6000));
        // A picture file has 307203 bytes, so a limit of 400000 lets the random one be either
        // shorter or longer than a whole picture.
        drive.write("D.FAX", table.damage(fax_file(Bytes(RING_SIZE, 0x42)), kind, 400000));
        const RunResult r = run("wait 1000\nkey Space\nkey l\nwait 300\nkey F1\nwait 1000\nkey Space\n"
                                "key Esc\nkey u\nwait 300\nkey F1\nwait 1000\nkey Space\n");
        EXPECT_EQ(r.exit_status, 0) << r.err;
        const Bytes config = drive.read("zelkora.cfg");
        // This must stop the test, since back() on an empty file is undefined. In GOOD_CONFIG 20
        // bytes stand before the name, and "none" with its zero brings that to 25.
        ASSERT_GE(config.size(), 25u);
        EXPECT_EQ(config.back(), 0) << "the configuration is written whole again";
    }
}

}  // namespace
