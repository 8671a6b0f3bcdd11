// The gallery in a real browser: headless Chromium opens the page that a
// batch of a station's morning made, takes a screenshot and gives back the
// page as it stands once loaded, with what a few lines of script added to a
// copy of it saw: each image's size as decoded, and every resource loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decode_run.hpp"
#include "decode/gallery_material.hpp"
#include "platform/host/png_gray_file.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

// Chromium's longest start and load; a browser that takes longer is taken as one that cannot start.
constexpr int BROWSER_TIMEOUT_S = 90;
constexpr int WINDOW_WIDTH = 1280;
constexpr int WINDOW_HEIGHT = 1600;

// Added to a copy of the page for the test: each image asked for now (a lazy one may wait for
// the layout), then, once every one has loaded or failed, or after a while, what each is and what was loaded.
constexpr std::string_view CHECKING_SCRIPT = R"(<script>
addEventListener('load', () => {
  const images = [...document.images];
  for (const image of images) image.loading = 'eager';
  const settled = Promise.all(images.map(image => image.decode().catch(() => null)));
  Promise.race([settled, new Promise(done => setTimeout(done, 5000))]).then(() => {
    const lines = images.map(image => 'image ' + image.getAttribute('src') + ' ' + image.naturalWidth);
    for (const entry of performance.getEntriesByType('resource')) lines.push('loaded ' + entry.name);
    const out = document.createElement('pre');
    out.id = 'checked';
    out.textContent = lines.join('\n') + '\nend\n';
    document.body.append(out);
  });
});
</script>
)";

std::string browser() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0) {
            return name;
        }
    }
    return {};
}

std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

std::string last_line(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return {};
    }
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start));
}

// A static web server on the loopback, serving one directory, for as long as it lives.
class StaticServer {
public:
    StaticServer(const std::string& dir, const std::string& scratch) : scratch_(scratch) {
        const std::string log = scratch_ + "/server.log";
        const std::string command = "python3 -u -m http.server 0 --bind 127.0.0.1 --directory " + shell_quoted(dir) +
                                    " >" + shell_quoted(log) + " 2>&1 </dev/null & echo $! >" +
                                    shell_quoted(scratch_ + "/server.pid") + "; for i in $(seq 200); do grep -q 'port' " +
                                    shell_quoted(log) + " && break; sleep 0.05; done";
        if (std::system("command -v python3 >/dev/null 2>&1") != 0 || std::system(command.c_str()) != 0) {
            return;
        }
        const std::vector<std::string> port = matches(contents(log), "port (\\d+)");
        address_ = port.empty() ? "" : "http://127.0.0.1:" + port.front() + "/";
    }
    ~StaticServer() {
        std::system(("kill $(cat " + shell_quoted(scratch_ + "/server.pid") + ") 2>/dev/null").c_str());
    }
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;
    // "http://127.0.0.1:PORT/", or empty when no server could start.
    const std::string& address() const { return address_; }

private:
    std::string scratch_;
    std::string address_;
};

class GalleryInABrowser : public DecodeRun {
protected:
    // Chromium on the page, headless, with a profile of its own; what it printed, or empty when it failed.
    std::string open_in_browser(const std::string& url, const std::string& what, std::string& log) const {
        const std::string out = path("browser.out");
        const std::string command =
            "timeout " + std::to_string(BROWSER_TIMEOUT_S) + " " + browser_ +
            " --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars --user-data-dir=" +
            shell_quoted(path("browser-profile")) + " --window-size=" + std::to_string(WINDOW_WIDTH) + "," +
            std::to_string(WINDOW_HEIGHT) + " --virtual-time-budget=10000 " + what + " " + shell_quoted(url) + " >" + shell_quoted(out) + " 2>" +
            shell_quoted(path("browser.log"));
        const int status = std::system(command.c_str());
        log = contents(path("browser.log"));
        return status == 0 ? contents(out) : std::string();
    }
    std::string browser_ = browser();
};

TEST_F(GalleryInABrowser, ShowsTheChartsInOrderAndTheMissedBroadcastFromItsOwnDirectory) {
    if (browser_.empty()) {
        GTEST_SKIP() << "no Chromium here (Debian's chromium package): the gallery is not tried in a browser";
    }
    record_station_morning(drive.dir() / "rec");
    write_schedule(path("schedule.txt"));
    const RunResult run = decode({path("rec"), "--out-dir", path("out"), "--gallery", "--schedule", path("schedule.txt"),
                                  "--width", "640"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string page = contents(path("out/index.html"));
    std::ofstream(path("out/checked.html"))
        << page.substr(0, page.rfind("</body>")) << CHECKING_SCRIPT << page.substr(page.rfind("</body>"));

    std::string log;
    const std::string dom = open_in_browser("file://" + path("out/checked.html"), "--dump-dom", log);
    if (dom.find("<pre id=\"checked\">") == std::string::npos) {
        GTEST_SKIP() << "Chromium cannot start or load the page here: " << last_line(log);
    }

    // The newest first, each titled after its broadcast, in its own list below the latest of each product.
    const size_t every = dom.find("<section id=\"all\">");
    ASSERT_NE(every, std::string::npos) << dom;
    EXPECT_EQ(matches(dom.substr(every), "<span class=\"title\">([^<]*)</span>"), morning_titles()) << dom;
    EXPECT_EQ(matches(dom.substr(0, every), "<span class=\"title\">([^<]*)</span>"),
              (std::vector<std::string>{"GYA Ice", "GYA Surface analysis"}))
        << dom;
    EXPECT_EQ(matches(dom, "<li class=\"missed\">[^<]*(" + std::string(MISSED_BROADCAST) + ")"),
              std::vector<std::string>{std::string(MISSED_BROADCAST)})
        << dom;

    // Each link leads to a chart beside the page; each thumbnail loaded, no wider than a thumbnail.
    const std::vector<std::string> links = matches(dom.substr(every), "<a href=\"([^\"]*)\"");
    EXPECT_EQ(links.size(), MORNING_CHARTS);
    for (const std::string& link : links) {
        GrayPicture chart;
        std::string error;
        EXPECT_TRUE(read_gray_picture(path("out/" + link), chart, error)) << link << ": " << error;
        EXPECT_EQ(chart.width, 640) << link;
    }
    const std::vector<std::string> images = matches(dom, "image (\\S+ \\d+)\n");
    EXPECT_EQ(images.size(), MORNING_CHARTS + 2) << dom;
    for (const std::string& image : images) {
        const int width = std::stoi(image.substr(image.find(' ') + 1));
        EXPECT_GT(width, 0) << image;
        EXPECT_LE(width, 240) << image;
    }

    // Nothing from outside the page's own directory: no address with a scheme or a path of its own,
    // and from a web server every resource loaded is one of its thumbnails there.
    for (const std::string& address : matches(dom, "(?:src|href)=\"([^\"]*)\"")) {
        EXPECT_EQ(address.find(':'), std::string::npos) << address;
        EXPECT_FALSE(address.starts_with('/')) << address;
        EXPECT_EQ(address.find(".."), std::string::npos) << address;
    }
    EXPECT_EQ(dom.find("url("), std::string::npos);
    EXPECT_EQ(matches(page, "(<script)").size(), 0u) << page;

    const StaticServer server(path("out"), drive.dir().string());
    if (server.address().empty()) {
        ADD_FAILURE() << "no web server could start on the loopback to serve the gallery";
    } else {
        const std::string served = open_in_browser(server.address() + "checked.html", "--dump-dom", log);
        ASSERT_NE(served.find("<pre id=\"checked\">"), std::string::npos) << served << "\n" << last_line(log);
        const std::vector<std::string> loaded = matches(served, "loaded (\\S+)\n");
        EXPECT_EQ(loaded.size(), MORNING_CHARTS) << served;  // each thumbnail once
        for (const std::string& url : loaded) {
            EXPECT_TRUE(url.starts_with(server.address() + "thumbs/")) << url;
        }
        EXPECT_EQ(matches(served, "image (\\S+ \\d+)\n"), images);
    }

    // The page as a person sees it: the thumbnails drawn, dark detail on white paper.
    open_in_browser("file://" + path("out/index.html"), "--screenshot=" + shell_quoted(path("page.png")), log);
    GrayPicture shot;
    std::string error;
    ASSERT_TRUE(read_gray_picture(path("page.png"), shot, error)) << error << "\n" << log;
    EXPECT_EQ(shot.width, WINDOW_WIDTH);
    EXPECT_EQ(shot.height, WINDOW_HEIGHT);
    const auto dark = std::count_if(shot.grays.begin(), shot.grays.end(), [](uint8_t gray) { return gray < 64; });
    EXPECT_GT(dark, 2000) << "the screenshot shows little but paper";
    if (const char* keep = std::getenv("ZELKORA_KEEP_SCREENSHOT")) {
        fs::copy_file(path("page.png"), keep, fs::copy_options::overwrite_existing);
    }
}

}  // namespace
