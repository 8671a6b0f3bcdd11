// One reading of numbers for the command lines, the scripts and the sources' settings.
#include "platform/pc/number_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

// Both readings of one text. nullopt means the text must be refused for that type, so one row can
// hold a good double and a refused int.
struct NumberCase {
    const char* text;
    std::optional<double> as_double;
    std::optional<int> as_int;
};

// An int must be digits to the end of the text, so "1e3" is refused although its value is whole.
// 99999999999 is past the largest 32-bit int, 2147483647, yet fits a double.
const NumberCase NUMBER_CASES[] = {
    {"5", 5, 5},
    {"+5", 5, 5},
    {"-5", -5, -5},
    {"2.5", 2.5, std::nullopt},
    {"1e3", 1000, std::nullopt},
    {"+-5", std::nullopt, std::nullopt},
    {"++5", std::nullopt, std::nullopt},
    {"+", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {" 5", std::nullopt, std::nullopt},
    {"5 ", std::nullopt, std::nullopt},
    {"5x", std::nullopt, std::nullopt},
    {"inf", std::nullopt, std::nullopt},
    {"-inf", std::nullopt, std::nullopt},
    {"nan", std::nullopt, std::nullopt},
    {"1e999", std::nullopt, std::nullopt},
    {"99999999999", 99999999999.0, std::nullopt},
};

TEST(NumberText, TheWholeTextIsOneFiniteNumber) {
    for (const NumberCase& c : NUMBER_CASES) {
        EXPECT_EQ(number_in_text<double>(c.text), c.as_double) << "'" << c.text << "'";
        EXPECT_EQ(number_in_text<int>(c.text), c.as_int) << "'" << c.text << "'";
    }
}

TEST(NumberText, TheTypeAndTheRangeBoundIt) {
    EXPECT_EQ(number_in_text<uint16_t>("65535"), uint16_t{65535});
    // One past the largest uint16_t must give nothing instead of wrapping to 0, just as -1 must
    // not come out as 65535.
    EXPECT_EQ(number_in_text<uint16_t>("65536"), std::nullopt);
    EXPECT_EQ(number_in_text<uint16_t>("-1"), std::nullopt);
    EXPECT_EQ(number_in_text<int16_t>("-32768"), int16_t{-32768});
    // Both bounds belong to the range: 10 passes within 1..10 and 11 does not.
    EXPECT_EQ(number_in_range(std::string_view("10"), 1, 10), 10);
    EXPECT_EQ(number_in_range(std::string_view("11"), 1, 10), std::nullopt);
    EXPECT_EQ(number_in_range(std::string_view("1.6e13"), 0.0, 1e9), std::nullopt);
}

}  // namespace
