#include "decode/chart_thumbnail.hpp"

#include <algorithm>
#include <cstddef>

namespace decode {

int thumbnail_box(int width, int most_width) { return width <= most_width ? 1 : (width + most_width - 1) / most_width; }

GrayPicture box_thumbnail(const GrayPicture& chart, int box) {
    GrayPicture small;
    if (box < 1 || chart.width <= 0 || chart.height <= 0) {
        return small;
    }
    small.width = (chart.width + box - 1) / box;
    small.height = (chart.height + box - 1) / box;
    // Sums of one band of rows, a column of boxes each, then their means.
    std::vector<unsigned> sums(static_cast<size_t>(small.width));
    std::vector<unsigned> counts(static_cast<size_t>(small.width));
    small.grays.reserve(static_cast<size_t>(small.width) * static_cast<size_t>(small.height));
    for (int band = 0; band < small.height; ++band) {
        std::fill(sums.begin(), sums.end(), 0u);
        std::fill(counts.begin(), counts.end(), 0u);
        const int last_row = std::min(chart.height, (band + 1) * box);
        for (int y = band * box; y < last_row; ++y) {
            const uint8_t* row = chart.grays.data() + static_cast<size_t>(y) * static_cast<size_t>(chart.width);
            for (int x = 0; x < chart.width; ++x) {
                sums[static_cast<size_t>(x / box)] += row[x];
                ++counts[static_cast<size_t>(x / box)];
            }
        }
        for (size_t i = 0; i < sums.size(); ++i) {
            small.grays.push_back(static_cast<uint8_t>((sums[i] + counts[i] / 2) / counts[i]));
        }
    }
    return small;
}

}  // namespace decode
