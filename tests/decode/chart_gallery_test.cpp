// The gallery's parts as values: thumbnails, the text and addresses the page
// holds, the order of its charts, and the broadcasts it shows as missed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "decode/broadcast_schedule.hpp"
#include "decode/chart_gallery.hpp"
#include "decode/chart_thumbnail.hpp"

namespace {

using namespace decode;

// 2027-01-01 00:00:00 UTC.
constexpr std::int64_t NEW_YEAR = 1798761600;
constexpr std::int64_t MINUTE = 60;
constexpr std::int64_t HOUR = 3600;

TEST(ChartThumbnail, EachPixelIsTheMeanOfItsBoxAndTheEdgeBoxesOfWhatIsLeft) {
    GrayPicture chart{{}, 5, 3};
    for (int i = 0; i < 15; ++i) {
        chart.grays.push_back(static_cast<uint8_t>(10 * i));
    }
    const GrayPicture small = box_thumbnail(chart, 2);
    ASSERT_EQ(small.width, 3);
    ASSERT_EQ(small.height, 2);
    // Rows 0-1: columns 0-1 (0 10 50 60), 2-3 (20 30 70 80), 4 (40 90); row 2 alone below.
    EXPECT_EQ(small.grays, (std::vector<uint8_t>{30, 50, 65, 105, 125, 140}));
}

TEST(ChartThumbnail, AWhiteChartWithOneBlackLineKeepsTheLineAsAGray) {
    GrayPicture chart{std::vector<uint8_t>(1810 * 40, 255), 1810, 40};
    std::fill_n(chart.grays.begin() + 1810 * 17, 1810, uint8_t{0});
    const int box = thumbnail_box(chart.width, THUMBNAIL_WIDTH_MAX);
    const GrayPicture small = box_thumbnail(chart, box);
    EXPECT_LE(small.width, THUMBNAIL_WIDTH_MAX);
    EXPECT_EQ(small.grays[static_cast<size_t>(17 / box * small.width)], 255 - (255 + box / 2) / box);
    EXPECT_EQ(small.grays.front(), 255);
}

struct ThumbnailWidth {
    std::string name;
    int chart_width;
};

void PrintTo(const ThumbnailWidth& c, std::ostream* out) { *out << c.name; }

class AThumbnail : public ::testing::TestWithParam<ThumbnailWidth> {};

TEST_P(AThumbnail, IsAsWideAsTheLimitAllowsAndNoWider) {
    const int width = GetParam().chart_width;
    const int box = thumbnail_box(width, THUMBNAIL_WIDTH_MAX);
    const int thumbnail_width = (width + box - 1) / box;
    EXPECT_LE(thumbnail_width, THUMBNAIL_WIDTH_MAX);
    // A box one smaller would not do.
    EXPECT_TRUE(box == 1 || (width + box - 2) / (box - 1) > THUMBNAIL_WIDTH_MAX) << box;
}

const ThumbnailWidth THUMBNAIL_WIDTHS[] = {
    {"ioc_576", 1810}, {"ioc_288", 905}, {"narrowest", 320}, {"widest", 4096},
    {"at_the_limit", 240}, {"one_past_the_limit", 241}, {"twice_the_limit", 480}, {"one_pixel", 1},
};

INSTANTIATE_TEST_SUITE_P(ChartThumbnail, AThumbnail, ::testing::ValuesIn(THUMBNAIL_WIDTHS),
                         [](const ::testing::TestParamInfo<ThumbnailWidth>& param) { return param.param.name; });

struct PageText {
    std::string name;
    std::string text;
    std::string html;
};

void PrintTo(const PageText& c, std::ostream* out) { *out << c.name; }

class TextOnThePage : public ::testing::TestWithParam<PageText> {};

TEST_P(TextOnThePage, IsEscaped) { EXPECT_EQ(html_escaped(GetParam().text), GetParam().html); }

const PageText PAGE_TEXTS[] = {
    {"markup", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"ampersand_and_quotes", "R&D \"sea\" 'ice'", "R&amp;D &quot;sea&quot; &#39;ice&#39;"},
    {"utf8_kept", "Pr\xc3\xa9vision 500 hPa", "Pr\xc3\xa9vision 500 hPa"},
    {"latin1_read_as_such", "Pr\xe9vision", "Pr\xc3\xa9vision"},
    {"control_characters", "a\nb\x01" "c\x7f", "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd"},
    {"c1_control_of_latin1", "x\x85y\xe9", "x\xef\xbf\xbdy\xc3\xa9"},
    {"cut_utf8_sequence", "ok \xe2\x82", "ok \xc3\xa2\xef\xbf\xbd"},
    {"empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(ChartGallery, TextOnThePage, ::testing::ValuesIn(PAGE_TEXTS),
                         [](const ::testing::TestParamInfo<PageText>& param) { return param.param.name; });

class AFileName : public ::testing::TestWithParam<PageText> {};

TEST_P(AFileName, IsARelativeAddressInTheDirectory) { EXPECT_EQ(url_of_file(GetParam().text), GetParam().html); }

const PageText FILE_NAMES[] = {
    {"plain", "GYA_Surface_analysis_0824.png", "GYA_Surface_analysis_0824.png"},
    {"spaces", "gya 4610.png", "gya%204610.png"},
    {"a_colon_is_no_scheme", "http:x.png", "http%3Ax.png"},
    {"query_and_fragment", "a?b#c.png", "a%3Fb%23c.png"},
    {"percent", "100%.png", "100%25.png"},
    {"markup", "<b>\".png", "%3Cb%3E%22.png"},
    {"newline", "two\nlines.png", "two%0Alines.png"},
    {"utf8", "pr\xc3\xa9vision.png", "pr%C3%A9vision.png"},
};

INSTANTIATE_TEST_SUITE_P(ChartGallery, AFileName, ::testing::ValuesIn(FILE_NAMES),
                         [](const ::testing::TestParamInfo<PageText>& param) { return param.param.name; });

struct StartText {
    std::string name;
    std::string text;
    std::optional<double> seconds;
};

void PrintTo(const StartText& c, std::ostream* out) { *out << c.name; }

class AChartsStart : public ::testing::TestWithParam<StartText> {};

TEST_P(AChartsStart, IsReadAsUtcOrNot) {
    const std::optional<double> seconds = utc_seconds_in(GetParam().text);
    ASSERT_EQ(seconds.has_value(), GetParam().seconds.has_value());
    if (seconds) {
        EXPECT_NEAR(*seconds, *GetParam().seconds, 1e-6);
    }
}

const StartText START_TEXTS[] = {
    {"tenths", "2027-01-01T08:24:10.3Z", NEW_YEAR + 8 * HOUR + 24 * MINUTE + 10.3},
    {"whole_seconds", "2027-01-01T00:00:00Z", NEW_YEAR},
    {"leap_day", "2028-02-29T12:00:00Z", NEW_YEAR + (365 + 31 + 28) * 24 * HOUR + 12 * HOUR},
    {"many_digits", "2027-01-01T00:00:01.1234567891Z", NEW_YEAR + 1.123456789},
    {"offset_into_a_recording", "+123.4", std::nullopt},
    {"no_zone", "2027-01-01T08:24:10", std::nullopt},
    {"local_zone", "2027-01-01T08:24:10+01:00", std::nullopt},
    {"no_such_day", "2027-02-30T08:24:10Z", std::nullopt},
    {"hour_25", "2027-01-01T25:00:00Z", std::nullopt},
    {"no_digits_after_the_point", "2027-01-01T08:24:10.Z", std::nullopt},
    {"empty", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(ChartGallery, AChartsStart, ::testing::ValuesIn(START_TEXTS),
                         [](const ::testing::TestParamInfo<StartText>& param) { return param.param.name; });

GalleryChart chart_at(const std::string& file, std::int64_t utc_start, const std::string& product = "") {
    const auto start = static_cast<double>(utc_start);
    return {file, product.empty() ? file : "GYA " + product, "chart 1: ...", product.empty() ? "" : "GYA", product, "",
            start, start + 15 * MINUTE, start, true};
}

// The file names that the page's links lead to, in the order of the page, from `from` on.
std::vector<std::string> links_in(const std::string& html, size_t from = 0) {
    std::vector<std::string> links;
    const std::regex link("<a href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin() + static_cast<std::ptrdiff_t>(from), html.end(), link);
         it != std::sregex_iterator(); ++it) {
        links.push_back((*it)[1]);
    }
    return links;
}

TEST(ChartGallery, TheNewestComeFirstAndTheLatestOfEachProductOnTop) {
    GalleryPage page;
    page.charts = {chart_at("surface-0600.png", NEW_YEAR + 6 * HOUR, "Surface analysis"),
                   chart_at("recording.png", NEW_YEAR + 7 * HOUR),
                   chart_at("surface-1200.png", NEW_YEAR + 12 * HOUR, "Surface analysis"),
                   chart_at("wave-0900.png", NEW_YEAR + 9 * HOUR, "Wave"),
                   chart_at("wave-0300.png", NEW_YEAR + 3 * HOUR, "Wave")};
    page.made_utc = NEW_YEAR + 13 * HOUR;
    const std::string html = gallery_html(page);
    const size_t every = html.find("<section id=\"all\">");
    ASSERT_NE(every, std::string::npos) << html;
    EXPECT_EQ(links_in(html.substr(0, every)), (std::vector<std::string>{"surface-1200.png", "wave-0900.png"}));
    EXPECT_EQ(links_in(html, every), (std::vector<std::string>{"surface-1200.png", "wave-0900.png", "recording.png",
                                                               "surface-0600.png", "wave-0300.png"}));
    EXPECT_NE(html.find("<img src=\"thumbs/wave-0300.png\""), std::string::npos) << html;
    EXPECT_NE(html.find("5 charts, as of 2027-01-01 13:00 UTC"), std::string::npos) << html;
    // Charts of a recording only: nothing for the top.
    page.charts = {chart_at("a.png", NEW_YEAR), chart_at("b.png", NEW_YEAR + HOUR)};
    const std::string recordings = gallery_html(page);
    EXPECT_EQ(recordings.find("id=\"latest\""), std::string::npos) << recordings;
    EXPECT_EQ(links_in(recordings), (std::vector<std::string>{"b.png", "a.png"}));
}

TEST(ChartGallery, ALivePageReloadsItselfAndShowsTheChartComingIn) {
    GalleryPage page{{chart_at("a.png", NEW_YEAR)}, {}, true, "GYA Ice & snow, since 00:50 UTC", LIVE_REFRESH_SECONDS,
                     NEW_YEAR + HOUR};
    const std::string live = gallery_html(page);
    EXPECT_NE(live.find("<meta http-equiv=\"refresh\" content=\"10\">"), std::string::npos) << live;
    EXPECT_LT(live.find("id=\"coming-in\""), live.find("id=\"all\"")) << live;
    EXPECT_NE(live.find("<h2>Coming in: GYA Ice &amp; snow, since 00:50 UTC</h2>"), std::string::npos) << live;
    EXPECT_NE(live.find("<img src=\"in-progress.png?"), std::string::npos) << live;
    page.in_progress = false;
    page.refresh_seconds = 0;
    const std::string ended = gallery_html(page);
    EXPECT_EQ(ended.find("refresh"), std::string::npos) << ended;
    EXPECT_EQ(ended.find("in-progress"), std::string::npos) << ended;
}

TEST(ChartGallery, NothingOnThePageLeadsOutOfItsDirectory) {
    GalleryChart odd = chart_at("http:evil.png", NEW_YEAR, "<img src=http://x/>");
    odd.summary = "chart 1: file /abs/path.png \"quoted\"";
    GalleryPage page{{odd, chart_at("../up.png", NEW_YEAR + 1)}, {{NEW_YEAR, "00:00 GYA <b>x</b>"}}, true, "<b>",
                     10, NEW_YEAR};
    const std::string html = gallery_html(page);
    const std::regex address("(src|href)=\"([^\"]*)\"");
    int addresses = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), address); it != std::sregex_iterator(); ++it) {
        // One name in the directory, or in its thumbnails' directory.
        const std::string value = (*it)[2];
        const std::string name = value.starts_with("thumbs/") ? value.substr(7) : value;
        EXPECT_EQ(name.find_first_of(":/\\"), std::string::npos) << value;
        EXPECT_NE(name.substr(0, name.find('?')), "..") << value;
        ++addresses;
    }
    EXPECT_EQ(addresses, 8);  // the odd chart's twice, on top as the latest of its product
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
    EXPECT_EQ(html.find("url("), std::string::npos) << html;
    EXPECT_EQ(html.find("<img src=http"), std::string::npos) << html;
}

Schedule schedule_of(const char* text) {
    auto parsed = parse_schedule(text);
    return std::get<Schedule>(parsed);
}

std::vector<std::string> broadcasts_of(const std::vector<MissedBroadcast>& missed) {
    std::vector<std::string> texts;
    for (const MissedBroadcast& m : missed) {
        texts.push_back(m.broadcast);
    }
    return texts;
}

TEST(ChartGallery, ABroadcastNoChartCameForInTheSpanHeardIsMissed) {
    const Schedule schedule = schedule_of("06:00 GYA Surface analysis\n09:00 GYA Wave\n12:00 GYA Ice\n");
    const std::vector<GalleryChart> charts = {chart_at("a.png", NEW_YEAR + 6 * HOUR + 2 * MINUTE, "Surface analysis"),
                                              chart_at("c.png", NEW_YEAR + 11 * HOUR + 57 * MINUTE, "Ice")};
    // Only what the charts cover: the one between them.
    EXPECT_EQ(broadcasts_of(broadcasts_missed(schedule, charts, {})), std::vector<std::string>{"09:00 GYA Wave"});
    // Heard from 05:00 to 13:00 the next day: only the last day is shown, the next day's three.
    const Listening day_and_more{true, NEW_YEAR + 5 * HOUR, NEW_YEAR + 37 * HOUR, std::nullopt};
    const std::vector<MissedBroadcast> missed = broadcasts_missed(schedule, charts, day_and_more);
    EXPECT_EQ(broadcasts_of(missed),
              (std::vector<std::string>{"06:00 GYA Surface analysis", "09:00 GYA Wave", "12:00 GYA Ice"}));
    ASSERT_EQ(missed.size(), 3u);
    EXPECT_EQ(missed[0].utc_seconds, NEW_YEAR + 30 * HOUR);
    // A chart coming in for its broadcast is not missed while it comes.
    const Listening coming{true, NEW_YEAR + 5 * HOUR, NEW_YEAR + 12 * HOUR + 11 * MINUTE,
                           NEW_YEAR + 12 * HOUR + MINUTE};
    EXPECT_EQ(broadcasts_of(broadcasts_missed(schedule, {charts[0]}, coming)), std::vector<std::string>{"09:00 GYA Wave"});
    // Nothing known in UTC: nothing to tell.
    EXPECT_TRUE(broadcasts_missed(schedule, {}, {}).empty());
}

}  // namespace
