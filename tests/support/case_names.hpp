#pragma once
// Names for the cases of parameterised suites, made from what each case's
// PrintTo says of it, so that a run can pick one case by a name that stays the
// same from build to build.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

// `text` with every run of characters a test name cannot hold made one '_',
// and a minus sign (a '-' before a digit that follows no letter or digit) 'm'.
inline std::string test_name_of(const std::string& text) {
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool after_word = !name.empty() && name.back() != '_';
        const bool before_digit = i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (std::isalnum(c)) {
            name += static_cast<char>(c);
        } else if (c == '-' && before_digit && !after_word) {
            name += 'm';
        } else if (after_word) {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for a case type with a PrintTo.
struct NamedByPrintTo {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return test_name_of(::testing::PrintToString(info.param));
    }
};
