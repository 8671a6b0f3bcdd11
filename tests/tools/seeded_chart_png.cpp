// A seeded chart as a PNG, to look at: seeded_chart_png SEED WIDTH LINES OUT.png [FAMILY]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/png_gray_file.hpp"
#include "support/seeded_chart.hpp"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: seeded_chart_png SEED WIDTH LINES OUT.png [FAMILY]\n");
        return 2;
    }
    const uint64_t seed = std::strtoull(argv[1], nullptr, 0);
    const ChartSize size{std::atoi(argv[2]), std::atoi(argv[3])};
    demo::Picture chart;
    if (argc == 6) {
        bool known = false;
        for (const ChartFamily family : chart_families()) {
            if (family_name(family) == std::string_view(argv[5])) {
                chart = seeded_chart(seed, size, family);
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "no family %s\n", argv[5]);
            return 2;
        }
    } else {
        chart = seeded_chart(seed, size);
        std::printf("%s\n", std::string(family_name(seeded_layout(seed, size).family)).c_str());
    }
    std::string error;
    if (!write_gray_png(argv[4], chart.grays, chart.width, chart.lines, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
