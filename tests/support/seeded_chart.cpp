#include "support/seeded_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "platform/pc/fonts.hpp"

namespace {

constexpr uint8_t BLACK = 0;
constexpr uint8_t WHITE = 255;
constexpr int STEPS = 16;
constexpr int STEP_GRAY = 255 / (STEPS - 1);
constexpr double PI = std::numbers::pi;

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t hash_of(uint64_t seed, int64_t x, int64_t y) {
    return mix(seed ^ mix(static_cast<uint64_t>(x) ^ mix(static_cast<uint64_t>(y))));
}

double unit_of(uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

// splitmix64: the same numbers on every machine and library.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        const uint64_t bits = mix(state_);
        state_ += 0x9E3779B97F4A7C15ull;
        return bits;
    }
    double unit() { return unit_of(next()); }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // lo .. hi, both included.
    int from(int lo, int hi) {
        return hi <= lo ? lo : lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
    bool chance(double p) { return unit() < p; }
    // A generator of its own, so that what one part draws does not move what the next one draws.
    Rng fork() { return Rng(next()); }

private:
    uint64_t state_;
};

struct Point {
    double x = 0;
    double y = 0;
};
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
double length_of(Point a) { return std::hypot(a.x, a.y); }
Point direction(double radians) { return {std::cos(radians), std::sin(radians)}; }

int round_to_int(double v) { return static_cast<int>(std::lround(v)); }
int floor_to_int(double v) { return static_cast<int>(std::floor(v)); }
uint8_t gray_of(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }
uint8_t nearest_step(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v / STEP_GRAY), 0L, 15L) * STEP_GRAY); }

// Right and bottom exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return width() <= 0 || height() <= 0; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect inset(int by) const { return {left + by, top + by, right - by, bottom - by}; }
    Rect meet(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    bool overlaps(const Rect& o) const { return !meet(o).empty(); }
    Point at(double fx, double fy) const { return {left + fx * width(), top + fy * height()}; }
};

// The page, drawn on only within its clip.
class Canvas {
public:
    explicit Canvas(ChartSize size)
        : width_(std::max(size.width, 0)),
          lines_(std::max(size.lines, 0)),
          grays_(static_cast<size_t>(width_) * static_cast<size_t>(lines_), WHITE),
          clip_(page()) {}

    Rect page() const { return {0, 0, width_, lines_}; }
    void clip_to(const Rect& r) { clip_ = r.meet(page()); }
    void set(int x, int y, uint8_t gray) {
        if (clip_.contains(x, y)) {
            grays_[index(x, y)] = gray;
        }
    }
    // Ink only darkens what is under it.
    void ink(int x, int y, uint8_t gray) {
        if (clip_.contains(x, y)) {
            uint8_t& under = grays_[index(x, y)];
            under = std::min(under, gray);
        }
    }
    void fill(const Rect& r, uint8_t gray) {
        const Rect inside = r.meet(clip_);
        for (int y = inside.top; y < inside.bottom; ++y) {
            std::fill_n(grays_.begin() + static_cast<std::ptrdiff_t>(index(inside.left, y)), inside.width(), gray);
        }
    }
    demo::Picture take() { return {width_, lines_, std::move(grays_)}; }

private:
    size_t index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x); }

    int width_;
    int lines_;
    std::vector<uint8_t> grays_;
    Rect clip_;
};

void outline(Canvas& c, const Rect& r, int thickness, uint8_t gray) {
    c.fill({r.left, r.top, r.right, r.top + thickness}, gray);
    c.fill({r.left, r.bottom - thickness, r.right, r.bottom}, gray);
    c.fill({r.left, r.top, r.left + thickness, r.bottom}, gray);
    c.fill({r.right - thickness, r.top, r.right, r.bottom}, gray);
}

// A disc, or the half of it that faces `toward` when that is given.
void fill_disc(Canvas& c, Point centre, double radius, uint8_t gray, Point toward = {}) {
    const bool half = toward.x != 0 || toward.y != 0;
    for (int y = floor_to_int(centre.y - radius); y <= floor_to_int(centre.y + radius) + 1; ++y) {
        for (int x = floor_to_int(centre.x - radius); x <= floor_to_int(centre.x + radius) + 1; ++x) {
            const Point d = Point{x + 0.0, y + 0.0} - centre;
            if (d.x * d.x + d.y * d.y <= radius * radius && (!half || d.x * toward.x + d.y * toward.y >= 0)) {
                c.ink(x, y, gray);
            }
        }
    }
}

void dot(Canvas& c, Point p, double width, uint8_t gray) {
    if (width <= 1.5) {
        c.ink(round_to_int(p.x), round_to_int(p.y), gray);
    } else {
        fill_disc(c, p, width / 2, gray);
    }
}

void line(Canvas& c, Point a, Point b, double width, uint8_t gray) {
    const double reach = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    const int steps = std::max(1, static_cast<int>(std::ceil(reach * (width > 1.5 ? 2 : 1))));
    for (int i = 0; i <= steps; ++i) {
        dot(c, a + (b - a) * (static_cast<double>(i) / steps), width, gray);
    }
}

void polyline(Canvas& c, const std::vector<Point>& points, double width, uint8_t gray) {
    for (size_t i = 1; i < points.size(); ++i) {
        line(c, points[i - 1], points[i], width, gray);
    }
}

void circle(Canvas& c, Point centre, double radius, double width, uint8_t gray) {
    const int segments = std::max(12, static_cast<int>(radius * 2));
    std::vector<Point> points;
    for (int i = 0; i <= segments; ++i) {
        points.push_back(centre + direction(2 * PI * i / segments) * radius);
    }
    polyline(c, points, width, gray);
}

double edge(Point a, Point b, Point p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

void fill_triangle(Canvas& c, Point a, Point b, Point p, uint8_t gray) {
    const int left = floor_to_int(std::min({a.x, b.x, p.x}));
    const int right = floor_to_int(std::max({a.x, b.x, p.x})) + 1;
    const int top = floor_to_int(std::min({a.y, b.y, p.y}));
    const int bottom = floor_to_int(std::max({a.y, b.y, p.y})) + 1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const Point q{x + 0.0, y + 0.0};
            const double e0 = edge(a, b, q);
            const double e1 = edge(b, p, q);
            const double e2 = edge(p, a, q);
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) {
                c.ink(x, y, gray);
            }
        }
    }
}

enum class Font { small, tall };  // 8 x 8 and 8 x 16

int text_width(std::string_view text, int scale) { return static_cast<int>(text.size()) * 8 * scale; }
int text_height(Font font, int scale) { return (font == Font::tall ? 16 : 8) * scale; }

void draw_text(Canvas& c, int x, int y, std::string_view text, int scale, uint8_t gray, Font font = Font::small) {
    const int rows = text_height(font, 1);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        const uint8_t* glyph = font == Font::tall ? font8x16_glyph(code) : font8x8_glyph(code);
        const int glyph_x = x + static_cast<int>(i) * 8 * scale;
        for (int row = 0; row < rows; ++row) {
            for (int bit = 0; bit < 8; ++bit) {
                if ((glyph[row] & (0x80 >> bit)) != 0) {
                    const int px = glyph_x + bit * scale;
                    const int py = y + row * scale;
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) {
                            c.set(px + dx, py + dy, gray);
                        }
                    }
                }
            }
        }
    }
}

// A label on a white patch of its own, centred on a point.
Rect label_at(Canvas& c, Point centre, std::string_view text, int scale) {
    const int w = text_width(text, scale);
    const int h = text_height(Font::small, scale);
    const int x = round_to_int(centre.x) - w / 2;
    const int y = round_to_int(centre.y) - h / 2;
    const Rect patch{x - 1, y - 1, x + w + 1, y + h + 1};
    c.fill(patch, WHITE);
    draw_text(c, x, y, text, scale, BLACK);
    return patch;
}

constexpr std::string_view WORDS[] = {
    "SURFACE", "ANALYSIS", "FORECAST",  "VALID",  "UTC",     "HPA",       "KT",        "GALE",  "STORM",  "WARNING",
    "FOG",     "ICE",      "SEA",       "SWELL",  "WAVE",    "HEIGHT",    "LOW",       "HIGH",  "MOVING", "SLOWLY",
    "DEEPENING", "FILLING", "FRONT",    "COLD",   "WARM",    "RAIN",      "SNOW",      "VIS",   "POOR",   "GOOD",
    "WIND",    "N",        "NE",        "E",      "SE",      "S",         "SW",        "W",     "NW",     "ISSUED",
    "CHART",   "PROGNOSIS", "500",      "MB",     "HEIGHTS", "SIGNIFICANT", "WEATHER", "TROPICAL", "EXPECTED", "AREA",
};

std::string word(Rng& rng) {
    char text[16];
    switch (rng.from(0, 9)) {
        case 0: std::snprintf(text, sizeof text, "%d", rng.from(960, 1045)); return text;
        case 1: std::snprintf(text, sizeof text, "%02d%c", rng.from(0, 89), rng.chance(0.7) ? 'N' : 'S'); return text;
        case 2: std::snprintf(text, sizeof text, "%03d%c", rng.from(0, 179), rng.chance(0.5) ? 'W' : 'E'); return text;
        case 3: std::snprintf(text, sizeof text, "%02d00Z", rng.from(0, 23)); return text;
        default: return std::string(WORDS[static_cast<size_t>(rng.from(0, std::size(WORDS) - 1))]);
    }
}

std::string words(Rng& rng, int max_chars) {
    std::string text = word(rng);
    for (int tries = 0; tries < 8 && static_cast<int>(text.size()) > max_chars; ++tries) {
        text = word(rng);
    }
    for (;;) {
        const std::string next = word(rng);
        if (static_cast<int>(text.size() + 1 + next.size()) > max_chars) {
            break;
        }
        text += ' ' + next;
    }
    return text.substr(0, static_cast<size_t>(std::max(max_chars, 0)));
}

// Value noise: -1 .. 1, smooth between whole coordinates.
class SmoothNoise {
public:
    explicit SmoothNoise(uint64_t seed) : seed_(seed) {}
    double at(double x, double y) const {
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const auto ix = static_cast<int64_t>(fx);
        const auto iy = static_cast<int64_t>(fy);
        const double tx = smooth(x - fx);
        const double ty = smooth(y - fy);
        const double top = corner(ix, iy) + (corner(ix + 1, iy) - corner(ix, iy)) * tx;
        const double bottom = corner(ix, iy + 1) + (corner(ix + 1, iy + 1) - corner(ix, iy + 1)) * tx;
        return top + (bottom - top) * ty;
    }
    // Octaves each twice as fine and half as strong: fractal down to the finest.
    double fractal(double x, double y, int octaves) const {
        double sum = 0;
        double strength = 1;
        double total = 0;
        for (int o = 0; o < octaves; ++o) {
            const double scale = std::ldexp(1.0, o);
            sum += strength * at(x * scale + 17.31 * o, y * scale + 31.77 * o);
            total += strength;
            strength /= 2;
        }
        return sum / total * 1.6;
    }

private:
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    double corner(int64_t x, int64_t y) const { return unit_of(hash_of(seed_, x, y)) * 2 - 1; }
    uint64_t seed_;
};

void draw_text_blocks(Canvas& c, const Rect& r, Rng& rng) {
    constexpr int SCALES[] = {1, 1, 1, 2, 2, 3};
    int y = r.top + rng.from(2, 10);
    while (y < r.bottom) {
        const int scale = SCALES[rng.from(0, std::size(SCALES) - 1)];
        const Font font = scale < 3 && rng.chance(0.25) ? Font::tall : Font::small;
        const int height = text_height(font, scale);
        const int indent = rng.from(2, std::max(2, std::min(40, r.width() / 6)));
        const int chars = (r.width() - indent - 4) / (8 * scale);
        if (chars < 1 || y + height > r.bottom - 2) {
            break;
        }
        const bool inverse = rng.chance(0.15);
        const int rows = inverse ? 1 : rng.from(1, 6);
        const int leading = scale * rng.from(2, 4);
        const int top = y;
        int widest = 0;
        for (int row = 0; row < rows && y + height <= r.bottom - 2; ++row) {
            const std::string text = words(rng, rng.from(std::max(1, chars / 3), chars));
            widest = std::max(widest, text_width(text, scale));
            if (inverse) {
                c.fill({r.left + indent - 3, y - 3, r.left + indent + text_width(text, scale) + 3, y + height + 3}, BLACK);
            }
            draw_text(c, r.left + indent, y, text, scale, inverse ? WHITE : BLACK, font);
            y += height + leading;
        }
        if (!inverse && rng.chance(0.25)) {
            outline(c, {r.left + indent - 4, top - 4, r.left + indent + widest + 4, y - leading + 4}, 1, BLACK);
        }
        y += rng.from(8, 24);
    }
}

struct PressureCentre {
    Point at;
    double hpa;  // above or below the mean
    double reach_px;
};

struct PressureField {
    std::vector<PressureCentre> centres;
    Point tilt;  // hPa a pixel
    Point origin;
    double at(double x, double y) const {
        double hpa = 1012 + tilt.x * (x - origin.x) + tilt.y * (y - origin.y);
        for (const PressureCentre& centre : centres) {
            const double dx = x - centre.at.x;
            const double dy = y - centre.at.y;
            hpa += centre.hpa * std::exp(-(dx * dx + dy * dy) / (2 * centre.reach_px * centre.reach_px));
        }
        return hpa;
    }
};

PressureField pressure_field(const Rect& r, Rng& rng) {
    PressureField field;
    const double size = std::max(r.width(), r.height());
    const int count = rng.from(2, 5);
    for (int i = 0; i < count; ++i) {
        const double hpa = rng.between(8, 30) * (rng.chance(0.5) ? 1 : -1);
        field.centres.push_back({r.at(rng.between(-0.1, 1.1), rng.between(-0.1, 1.1)), hpa, rng.between(0.12, 0.35) * size});
    }
    field.tilt = direction(rng.between(0, 2 * PI)) * (rng.between(0, 12) / size);
    field.origin = r.at(0.5, 0.5);
    return field;
}

void draw_pressure_mark(Canvas& c, Point at, bool high, int hpa, Rng& rng) {
    const int scale = rng.from(2, 3);
    const Rect letter = label_at(c, at, high ? "H" : "L", scale);
    if (rng.chance(0.7)) {
        label_at(c, {at.x, letter.bottom + 6.0}, std::to_string(hpa), 1);
    }
}

void draw_isobars(Canvas& c, const Rect& r, Rng& rng) {
    if (r.empty()) {
        return;
    }
    const PressureField field = pressure_field(r, rng);
    constexpr int STEPS_HPA[] = {4, 4, 4, 2, 8};
    const int step_hpa = STEPS_HPA[rng.from(0, std::size(STEPS_HPA) - 1)];
    const bool bold = rng.chance(0.3);
    const int w = r.width() + 1;
    const int h = r.height() + 1;
    std::vector<int> level(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            level[static_cast<size_t>(y * w + x)] = floor_to_int(field.at(r.left + x, r.top + y) / step_hpa);
        }
    }
    struct OnLine {
        int x;
        int y;
        int hpa;
    };
    std::vector<OnLine> on_lines;
    for (int y = 0; y + 1 < h; ++y) {
        for (int x = 0; x + 1 < w; ++x) {
            const int here = level[static_cast<size_t>(y * w + x)];
            const int right = level[static_cast<size_t>(y * w + x + 1)];
            const int below = level[static_cast<size_t>((y + 1) * w + x)];
            if (here != right || here != below) {
                const int px = r.left + x;
                const int py = r.top + y;
                c.ink(px, py, BLACK);
                if (bold) {
                    c.ink(px + 1, py, BLACK);
                    c.ink(px, py + 1, BLACK);
                }
                on_lines.push_back({px, py, std::max({here, right, below}) * step_hpa});
            }
        }
    }
    const bool two_digits = rng.chance(0.4);
    const int labels = r.width() * r.height() / (110 * 110) + 1;
    std::vector<Rect> taken;
    for (int tries = 0; tries < 30 * labels && static_cast<int>(taken.size()) < labels && !on_lines.empty(); ++tries) {
        const OnLine& at = on_lines[static_cast<size_t>(rng.from(0, static_cast<int>(on_lines.size()) - 1))];
        char text[8];
        std::snprintf(text, sizeof text, "%d", two_digits ? at.hpa % 100 : at.hpa);
        const int half_w = text_width(text, 1) / 2 + 2;
        const Rect patch{at.x - half_w, at.y - 6, at.x + half_w, at.y + 6};
        if (patch.meet(r).width() != patch.width() || patch.meet(r).height() != patch.height() ||
            std::any_of(taken.begin(), taken.end(), [&](const Rect& t) { return t.inset(-12).overlaps(patch); })) {
            continue;
        }
        taken.push_back(label_at(c, {at.x + 0.0, at.y + 0.0}, text, 1));
    }
    for (const PressureCentre& centre : field.centres) {
        if (r.inset(16).contains(round_to_int(centre.at.x), round_to_int(centre.at.y)) && rng.chance(0.8)) {
            draw_pressure_mark(c, centre.at, centre.hpa > 0, round_to_int(field.at(centre.at.x, centre.at.y)), rng);
        }
    }
}

void draw_coastline(Canvas& c, const Rect& r, Rng& rng) {
    if (r.empty()) {
        return;
    }
    const SmoothNoise noise(rng.next());
    const double scale = std::max(r.width(), r.height()) / rng.between(1.5, 4.0);
    const double threshold = rng.between(-0.2, 0.2);
    const Point lean = direction(rng.between(0, 2 * PI)) * rng.between(0, 0.8);
    constexpr uint8_t LAND_GRAYS[] = {187, 204, 221, 238, 136};
    enum Shade { white, gray, stipple };
    const auto shade = static_cast<Shade>(rng.from(0, 2));
    const uint8_t land_gray = LAND_GRAYS[rng.from(0, std::size(LAND_GRAYS) - 1)];
    const int stipple_every = rng.from(3, 9);
    const uint64_t stipple_seed = rng.next();
    const bool bold = rng.chance(0.3);
    const int w = r.width();
    const int h = r.height();
    std::vector<uint8_t> land(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double v = noise.fractal(x / scale, y / scale, 7) + lean.x * (x - w / 2.0) / w + lean.y * (y - h / 2.0) / h;
            land[static_cast<size_t>(y * w + x)] = v > threshold ? 1 : 0;
        }
    }
    const auto is_land = [&](int x, int y) {
        return x < 0 || y < 0 || x >= w || y >= h ? land[static_cast<size_t>(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))] != 0
                                                  : land[static_cast<size_t>(y * w + x)] != 0;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!is_land(x, y)) {
                continue;
            }
            const int px = r.left + x;
            const int py = r.top + y;
            if (!is_land(x + 1, y) || !is_land(x - 1, y) || !is_land(x, y + 1) || !is_land(x, y - 1)) {
                c.ink(px, py, BLACK);
                if (bold) {
                    c.ink(px + 1, py, BLACK);
                }
            } else if (shade == gray) {
                c.ink(px, py, land_gray);
            } else if (shade == stipple && hash_of(stipple_seed, px, py) % static_cast<uint64_t>(stipple_every * stipple_every) == 0) {
                c.ink(px, py, BLACK);
            }
        }
    }
}

void draw_straight_grid(Canvas& c, const Rect& r, Rng& rng) {
    const int across = rng.from(30, 90);
    const int down = rng.chance(0.5) ? across : rng.from(30, 90);
    const bool dashed = rng.chance(0.25);
    const uint8_t gray = rng.chance(0.8) ? BLACK : static_cast<uint8_t>(rng.from(3, 7) * STEP_GRAY);
    const bool labelled = rng.chance(0.7);
    int longitude = rng.from(0, 17) * 10;
    for (int x = r.left + rng.from(0, across - 1); x < r.right; x += across) {
        for (int y = r.top; y < r.bottom; ++y) {
            if (!dashed || (y / 4) % 2 == 0) {
                c.ink(x, y, gray);
            }
        }
        if (labelled) {
            draw_text(c, x + 3, r.top + 3, std::to_string(longitude) + "W", 1, BLACK);
        }
        longitude = (longitude + 10) % 180;
    }
    int latitude = rng.from(6, 8) * 10;
    for (int y = r.top + rng.from(0, down - 1); y < r.bottom; y += down) {
        for (int x = r.left; x < r.right; ++x) {
            if (!dashed || (x / 4) % 2 == 0) {
                c.ink(x, y, gray);
            }
        }
        if (labelled && latitude > 0) {
            draw_text(c, r.left + 3, y + 3, std::to_string(latitude) + "N", 1, BLACK);
        }
        latitude -= 10;
    }
}

// Parallels round a pole, meridians out from it, as a polar stereographic chart draws them.
void draw_polar_grid(Canvas& c, const Rect& r, Rng& rng) {
    const Point pole = r.at(rng.between(0.2, 0.8), rng.between(-0.6, 0.4));
    const double ring_px = rng.between(25, 70);
    constexpr int MERIDIANS[] = {36, 24, 18};
    const int meridians = MERIDIANS[rng.from(0, std::size(MERIDIANS) - 1)];
    const double spoke = 2 * PI / meridians;
    const double inner_px = std::max(ring_px, 8 / spoke);
    const auto ring = [&](int x, int y) { return floor_to_int(std::hypot(x - pole.x, y - pole.y) / ring_px); };
    const auto meridian = [&](int x, int y) { return floor_to_int(std::atan2(y - pole.y, x - pole.x) / spoke); };
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            const bool on_ring = ring(x, y) != ring(x + 1, y) || ring(x, y) != ring(x, y + 1);
            const bool on_meridian = (meridian(x, y) != meridian(x + 1, y) || meridian(x, y) != meridian(x, y + 1)) &&
                                     std::hypot(x - pole.x, y - pole.y) > inner_px;
            if (on_ring || on_meridian) {
                c.ink(x, y, BLACK);
            }
        }
    }
    if (rng.chance(0.7)) {
        const Point along = direction(rng.between(0.3, PI - 0.3));
        for (int k = 1; k < 9; ++k) {
            label_at(c, pole + along * (k * ring_px), std::to_string(90 - 10 * k) + "N", 1);
        }
    }
}

void draw_grid(Canvas& c, const Rect& r, Rng& rng) {
    if (rng.chance(0.5)) {
        draw_straight_grid(c, r, rng);
    } else {
        draw_polar_grid(c, r, rng);
    }
}

bool patterned(int pattern, int x, int y, int spacing, uint64_t bits) {
    const auto on = [spacing](int v) { return ((v % spacing) + spacing) % spacing == 0; };
    switch (pattern) {
        case 0: return on(x + y);
        case 1: return on(x - y);
        case 2: return on(x + y) || on(x - y);
        case 3: return on(y);
        case 4: return bits % static_cast<uint64_t>(spacing * spacing / 2 + 1) == 0;
        default: return on(x) && on(y);
    }
}

void draw_hatching(Canvas& c, const Rect& r, Rng& rng) {
    const SmoothNoise noise(rng.next());
    const uint64_t stipple_seed = rng.next();
    const int shapes = rng.from(2, 5);
    for (int s = 0; s < shapes; ++s) {
        const Point centre = r.at(rng.between(0.1, 0.9), rng.between(0.1, 0.9));
        const double a = rng.between(0.1, 0.35) * r.width() + 4;
        const double b = rng.between(0.1, 0.35) * r.height() + 4;
        const int pattern = rng.from(0, 5);
        const int spacing = rng.from(3, 8);
        const bool outlined = rng.chance(0.5);
        const auto inside = [&](int x, int y) {
            const double dx = (x - centre.x) / a;
            const double dy = (y - centre.y) / b;
            return dx * dx + dy * dy + 0.4 * noise.fractal(x / 24.0, y / 24.0, 3) < 1;
        };
        const Rect box = Rect{floor_to_int(centre.x - 1.6 * a), floor_to_int(centre.y - 1.6 * b),
                              floor_to_int(centre.x + 1.6 * a) + 1, floor_to_int(centre.y + 1.6 * b) + 1}
                             .meet(r);
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x) {
                if (!inside(x, y)) {
                    continue;
                }
                const bool border = !inside(x + 1, y) || !inside(x - 1, y) || !inside(x, y + 1) || !inside(x, y - 1);
                if ((outlined && border) || patterned(pattern, x, y, spacing, hash_of(stipple_seed, x, y))) {
                    c.ink(x, y, BLACK);
                }
            }
        }
    }
}

void draw_alternating_rows(Canvas& c, const Rect& r, Rng& rng) {
    const int run = rng.chance(0.5) ? 1 : rng.from(2, 6);
    const uint8_t dark = rng.chance(0.7) ? BLACK : static_cast<uint8_t>(rng.from(0, 100));
    const uint8_t light = rng.chance(0.7) ? WHITE : static_cast<uint8_t>(rng.from(170, 255));
    const int phase = rng.from(0, 1);
    for (int y = r.top; y < r.bottom; ++y) {
        c.fill({r.left, y, r.right, y + 1}, ((y - r.top) / run + phase) % 2 == 0 ? dark : light);
    }
}

void draw_stripes(Canvas& c, const Rect& r, Rng& rng) {
    const int phase = rng.from(0, 1);
    const auto column = [&](int x, int top, int bottom) { c.fill({x, top, x + 1, bottom}, BLACK); };
    switch (rng.from(0, 2)) {
        case 0:
            for (int x = r.left + phase; x < r.right; x += 2) {
                column(x, r.top, r.bottom);
            }
            break;
        case 1:
            for (int x = r.left + rng.from(1, 4); x < r.right; x += rng.from(2, 14)) {
                column(x, r.top, r.bottom);
            }
            break;
        default:
            for (int top = r.top; top < r.bottom;) {
                const int bottom = std::min(r.bottom, top + rng.from(8, 40));
                if (rng.chance(0.6)) {
                    for (int x = r.left + phase; x < r.right; x += 2) {
                        column(x, top, bottom);
                    }
                }
                top = bottom + rng.from(0, 12);
            }
    }
}

void draw_gradient(Canvas& c, const Rect& r, Rng& rng) {
    const int kind = rng.from(0, 3);
    const bool stepped = rng.chance(0.3);
    const double lo = rng.chance(0.7) ? 0 : rng.from(0, 60);
    const double hi = rng.chance(0.7) ? 255 : rng.from(190, 255);
    const bool reversed = rng.chance(0.5);
    const Point along = direction(rng.between(0, 2 * PI));
    const Point centre = r.at(rng.between(0.2, 0.8), rng.between(0.2, 0.8));
    const double reach = std::hypot(r.width(), r.height());
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            double t = 0;
            switch (kind) {
                case 0: t = (x - r.left) / std::max(1.0, r.width() - 1.0); break;
                case 1: t = (y - r.top) / std::max(1.0, r.height() - 1.0); break;
                case 2: t = 0.5 + ((x - centre.x) * along.x + (y - centre.y) * along.y) / reach; break;
                default: t = std::hypot(x - centre.x, y - centre.y) / (reach / 2); break;
            }
            t = std::clamp(reversed ? 1 - t : t, 0.0, 1.0);
            const double gray = lo + (hi - lo) * t;
            c.set(x, y, stepped ? nearest_step(gray) : gray_of(gray));
        }
    }
}

// A smooth curve through a few points across a panel.
std::vector<Point> smooth_curve(const Rect& r, Rng& rng) {
    const int knots = rng.from(4, 6);
    const bool across = rng.chance(0.5);
    std::vector<Point> controls;
    for (int k = 0; k < knots; ++k) {
        const double along = -0.1 + 1.2 * k / (knots - 1);
        const double off = rng.between(0.15, 0.85);
        controls.push_back(across ? r.at(along, off) : r.at(off, along));
    }
    std::vector<Point> points;
    for (size_t k = 0; k + 1 < controls.size(); ++k) {
        const Point p0 = controls[k == 0 ? 0 : k - 1];
        const Point p1 = controls[k];
        const Point p2 = controls[k + 1];
        const Point p3 = controls[std::min(k + 2, controls.size() - 1)];
        const int steps = std::max(2, static_cast<int>(length_of(p2 - p1) / 2));
        for (int i = 0; i < steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const double t2 = t * t;
            const double t3 = t2 * t;
            points.push_back((p1 * 2 + (p2 - p0) * t + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * t2 + (p1 * 3 - p0 - p2 * 3 + p3) * t3) * 0.5);
        }
    }
    points.push_back(controls.back());
    return points;
}

enum class FrontKind { cold, warm, occluded, stationary };

void draw_front(Canvas& c, const std::vector<Point>& curve, FrontKind kind, double size_px) {
    polyline(c, curve, 2.5, BLACK);
    std::vector<double> arc{0};
    for (size_t i = 1; i < curve.size(); ++i) {
        arc.push_back(arc.back() + length_of(curve[i] - curve[i - 1]));
    }
    const auto point_at = [&](double s) {
        const auto after = static_cast<size_t>(std::lower_bound(arc.begin(), arc.end(), s) - arc.begin());
        return curve[std::min(after, curve.size() - 1)];
    };
    int symbol = 0;
    for (double s = size_px; s + 2 * size_px < arc.back(); s += 3 * size_px, ++symbol) {
        const Point a = point_at(s);
        const Point b = point_at(s + size_px);
        const Point tangent = (b - a) * (1 / std::max(length_of(b - a), 1e-9));
        const double side = kind == FrontKind::stationary && symbol % 2 == 1 ? -1 : 1;
        const Point normal = Point{-tangent.y, tangent.x} * side;
        const bool triangle = kind == FrontKind::cold || (kind != FrontKind::warm && symbol % 2 == 0);
        if (triangle) {
            fill_triangle(c, a, b, (a + b) * 0.5 + normal * (size_px * 0.9), BLACK);
        } else {
            fill_disc(c, (a + b) * 0.5, size_px * 0.6, BLACK, normal);
        }
    }
}

// A station and the wind at it: the staff points where the wind comes from,
// a pennant for each 50 knots, a long feather for each 10 and a short one for 5.
void draw_wind_barb(Canvas& c, Point station, double from_radians, int knots, double length_px) {
    circle(c, station, 2.5, 1, BLACK);
    const Point toward = direction(from_radians);
    const Point across = direction(from_radians - PI / 2.6);
    const Point tip = station + toward * length_px;
    line(c, station + toward * 2.5, tip, 1, BLACK);
    const double gap = length_px * 0.16;
    double at = 0;
    for (; knots >= 50; knots -= 50, at += gap * 1.2) {
        const Point base = tip - toward * at;
        fill_triangle(c, base, base - toward * gap, base + across * (length_px * 0.4), BLACK);
    }
    for (; knots >= 10; knots -= 10, at += gap) {
        const Point base = tip - toward * at;
        line(c, base, base + across * (length_px * 0.4), 1, BLACK);
    }
    if (knots >= 5) {
        const Point base = tip - toward * (at + (at == 0 ? gap : 0));
        line(c, base, base + across * (length_px * 0.2), 1, BLACK);
    }
}

void draw_weather_symbols(Canvas& c, const Rect& r, Rng& rng) {
    if (r.empty()) {
        return;
    }
    const int fronts = rng.from(1, 3);
    for (int f = 0; f < fronts; ++f) {
        draw_front(c, smooth_curve(r, rng), static_cast<FrontKind>(rng.from(0, 3)), rng.between(9, 14));
    }
    const int marks = rng.from(1, 4);
    for (int m = 0; m < marks; ++m) {
        const bool high = rng.chance(0.5);
        draw_pressure_mark(c, r.at(rng.between(0.1, 0.9), rng.between(0.1, 0.9)), high,
                           high ? rng.from(1020, 1045) : rng.from(960, 1005), rng);
    }
    const int spacing = rng.from(40, 80);
    const double barb_px = rng.between(18, 30);
    const double prevailing = rng.between(0, 2 * PI);
    for (int y = r.top + spacing / 2; y < r.bottom; y += spacing) {
        for (int x = r.left + spacing / 2; x < r.right; x += spacing) {
            if (rng.chance(0.55)) {
                draw_wind_barb(c, {x + 0.0, y + 0.0}, prevailing + rng.between(-0.8, 0.8), 5 * rng.from(1, 14), barb_px);
            }
        }
    }
}

void draw_blank(Canvas& c, const Rect& r, Rng& rng) {
    switch (rng.from(0, 3)) {
        case 0: return;
        case 1: {
            const std::string text = words(rng, 12);
            draw_text(c, rng.chance(0.5) ? r.left + 4 : r.right - 4 - text_width(text, 1), r.bottom - 12, text, 1, BLACK);
            return;
        }
        case 2:
            for (int i = rng.from(1, 6); i > 0; --i) {
                fill_disc(c, r.at(rng.unit(), rng.unit()), 1.5, BLACK);
            }
            return;
        default: {
            const Point from = r.at(rng.unit(), rng.unit());
            line(c, from, from + direction(rng.between(0, 2 * PI)) * rng.between(10, 60), 1, BLACK);
        }
    }
}

void draw_satellite(Canvas& c, const Rect& r, Rng& rng) {
    const SmoothNoise noise(rng.next());
    const double scale = std::max(r.width(), r.height()) / rng.between(2, 6);
    const double clear = rng.between(-0.4, 0.2);
    const double soft = rng.between(0.3, 0.9);
    const double sea = rng.between(15, 80);
    // Down to features of some 8 pixels, as a satellite's picture resolves them.
    const int octaves = std::clamp(static_cast<int>(std::log2(scale / 8)), 1, 6);
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            const double cloud = std::clamp((noise.fractal(x / scale, y / scale, octaves) - clear) / soft, 0.0, 1.0);
            c.set(x, y, gray_of(sea + (255 - sea) * cloud));
        }
    }
    if (rng.chance(0.4)) {
        const int step = rng.from(40, 90);
        for (int x = r.left + rng.from(0, step - 1); x < r.right; x += step) {
            c.fill({x, r.top, x + 1, r.bottom}, WHITE);
        }
        for (int y = r.top + rng.from(0, step - 1); y < r.bottom; y += step) {
            c.fill({r.left, y, r.right, y + 1}, WHITE);
        }
    }
}

// The chart a station sends most: land, a grid, isobars and fronts, a title box.
void draw_weather_map(Canvas& c, const Rect& r, Rng& rng) {
    Rng land = rng.fork();
    draw_coastline(c, r, land);
    if (rng.chance(0.8)) {
        Rng grid = rng.fork();
        draw_grid(c, r, grid);
    }
    if (rng.chance(0.8)) {
        Rng isobars = rng.fork();
        draw_isobars(c, r, isobars);
    }
    if (rng.chance(0.6)) {
        Rng symbols = rng.fork();
        draw_weather_symbols(c, r, symbols);
    }
    if (rng.chance(0.7) && r.width() > 120 && r.height() > 60) {
        const int rows = rng.from(1, 3);
        const int chars = std::min(24, (r.width() - 20) / 8);
        const Rect box{r.left + 6, r.top + 6, r.left + 6 + chars * 8 + 8, r.top + 6 + rows * 12 + 6};
        c.fill(box, WHITE);
        outline(c, box, 1, BLACK);
        for (int row = 0; row < rows; ++row) {
            draw_text(c, box.left + 4, box.top + 5 + row * 12, words(rng, chars), 1, BLACK);
        }
    }
}

void draw_family(Canvas& c, const Rect& r, ChartFamily family, Rng& rng);

struct Weighted {
    ChartFamily family;  // mixed stands for the weather map
    int weight;
};
constexpr Weighted PANEL_FAMILIES[] = {
    {ChartFamily::mixed, 6},      {ChartFamily::text, 3},     {ChartFamily::satellite, 1},
    {ChartFamily::isobars, 1},    {ChartFamily::coastline, 1}, {ChartFamily::grid, 1},
    {ChartFamily::hatching, 1},   {ChartFamily::weather_symbols, 1}, {ChartFamily::gradient, 1},
    {ChartFamily::stripes, 1},    {ChartFamily::alternating_rows, 1}, {ChartFamily::blank, 1},
};

ChartFamily panel_family(Rng& rng) {
    int total = 0;
    for (const Weighted& w : PANEL_FAMILIES) {
        total += w.weight;
    }
    int pick = rng.from(0, total - 1);
    for (const Weighted& w : PANEL_FAMILIES) {
        if (pick < w.weight) {
            return w.family;
        }
        pick -= w.weight;
    }
    return ChartFamily::mixed;
}

constexpr int PANEL_MIN_PX = 80;

void split_panels(Canvas& c, const Rect& r, Rng& rng, int depth, std::vector<Rect>& panels) {
    const bool wide = r.width() >= r.height() * 2 / 3 ? rng.chance(0.75) : rng.chance(0.25);
    const int length = wide ? r.width() : r.height();
    if (depth == 0 || length < 2 * PANEL_MIN_PX) {
        panels.push_back(r);
        return;
    }
    const int gap = rng.from(0, 6);
    const int cut = static_cast<int>(length * rng.between(0.3, 0.7));
    Rect first = r;
    Rect second = r;
    if (wide) {
        first.right = r.left + cut;
        second.left = first.right + gap;
    } else {
        first.bottom = r.top + cut;
        second.top = first.bottom + gap;
    }
    if (rng.chance(0.7)) {
        const int divider = (wide ? first.right : first.bottom) + gap / 2;
        c.fill(wide ? Rect{divider, r.top, divider + 1 + gap % 2, r.bottom} : Rect{r.left, divider, r.right, divider + 1 + gap % 2},
               BLACK);
    }
    split_panels(c, first, rng, depth - 1 - (rng.chance(0.4) ? 1 : 0), panels);
    split_panels(c, second, rng, depth - 1 - (rng.chance(0.4) ? 1 : 0), panels);
}

void draw_mixed(Canvas& c, Rect r, Rng& rng) {
    const Rect whole = r;
    if (rng.chance(0.5) && r.height() > 3 * PANEL_MIN_PX / 2) {
        const int scale = rng.from(1, 2);
        const int height = text_height(Font::small, scale) + 8;
        draw_text(c, r.left + 6, r.top + 4, words(rng, (r.width() - 12) / (8 * scale)), scale, BLACK);
        c.fill({r.left, r.top + height, r.right, r.top + height + 1}, BLACK);
        r.top += height + 2;
    }
    std::vector<Rect> panels;
    split_panels(c, r, rng, rng.from(1, 3), panels);
    for (const Rect& panel : panels) {
        c.clip_to(panel);
        Rng own = rng.fork();
        const ChartFamily family = panel_family(rng);
        if (family == ChartFamily::mixed) {
            draw_weather_map(c, panel, own);
        } else {
            draw_family(c, panel, family, own);
        }
    }
    c.clip_to(whole);
}

void draw_family(Canvas& c, const Rect& r, ChartFamily family, Rng& rng) {
    if (r.empty()) {
        return;
    }
    switch (family) {
        case ChartFamily::text: draw_text_blocks(c, r, rng); break;
        case ChartFamily::isobars: draw_isobars(c, r, rng); break;
        case ChartFamily::coastline: draw_coastline(c, r, rng); break;
        case ChartFamily::grid: draw_grid(c, r, rng); break;
        case ChartFamily::hatching: draw_hatching(c, r, rng); break;
        case ChartFamily::alternating_rows: draw_alternating_rows(c, r, rng); break;
        case ChartFamily::stripes: draw_stripes(c, r, rng); break;
        case ChartFamily::gradient: draw_gradient(c, r, rng); break;
        case ChartFamily::weather_symbols: draw_weather_symbols(c, r, rng); break;
        case ChartFamily::blank: draw_blank(c, r, rng); break;
        case ChartFamily::satellite: draw_satellite(c, r, rng); break;
        case ChartFamily::mixed: draw_mixed(c, r, rng); break;
    }
}

struct FamilyName {
    ChartFamily family;
    std::string_view name;
};
constexpr FamilyName FAMILY_NAMES[] = {
    {ChartFamily::text, "text"},
    {ChartFamily::isobars, "isobars"},
    {ChartFamily::coastline, "coastline"},
    {ChartFamily::grid, "grid"},
    {ChartFamily::hatching, "hatching"},
    {ChartFamily::alternating_rows, "alternating_rows"},
    {ChartFamily::stripes, "stripes"},
    {ChartFamily::gradient, "gradient"},
    {ChartFamily::weather_symbols, "weather_symbols"},
    {ChartFamily::blank, "blank"},
    {ChartFamily::satellite, "satellite"},
    {ChartFamily::mixed, "mixed"},
};

// Most seeds draw mixed charts; the rest one family each, alike often.
constexpr double MIXED_SHARE = 0.6;

// The layout's draws come first, the same whether the family is given or not.
SeededLayout layout_of(Rng& rng, ChartSize size) {
    SeededLayout layout;
    const double family_draw = rng.unit();
    const auto single = static_cast<size_t>(rng.from(0, static_cast<int>(std::size(FAMILY_NAMES)) - 2));
    layout.family = family_draw < MIXED_SHARE ? ChartFamily::mixed : FAMILY_NAMES[single].family;
    const int shorter = std::min(size.width, size.lines);
    const bool margin = rng.chance(0.5);
    const int margin_px = rng.from(2, std::max(2, shorter / 16));
    const bool frame = rng.chance(0.55);
    const int frame_px = rng.from(1, 4);
    layout.margin_px = margin ? std::min(margin_px, shorter / 4) : 0;
    layout.frame_px = frame && 2 * (layout.margin_px + frame_px) < shorter / 2 ? frame_px : 0;
    const int frame_gap = rng.from(0, 4);
    layout.drawing_inset_px = layout.margin_px + (layout.frame_px > 0 ? layout.frame_px + frame_gap : 0);
    return layout;
}

demo::Picture draw_chart(uint64_t seed, ChartSize size, const ChartFamily* family) {
    Rng rng(seed);
    SeededLayout layout = layout_of(rng, size);
    if (family != nullptr) {
        layout.family = *family;
    }
    Rng drawing = rng.fork();
    Canvas c(size);
    const Rect framed = c.page().inset(layout.margin_px);
    if (layout.frame_px > 0) {
        outline(c, framed, layout.frame_px, BLACK);
    }
    const Rect inside = c.page().inset(layout.drawing_inset_px);
    c.clip_to(inside);
    draw_family(c, inside, layout.family, drawing);
    return c.take();
}

}  // namespace

std::vector<ChartFamily> chart_families() {
    std::vector<ChartFamily> families;
    for (const FamilyName& f : FAMILY_NAMES) {
        families.push_back(f.family);
    }
    return families;
}

std::string_view family_name(ChartFamily family) {
    for (const FamilyName& f : FAMILY_NAMES) {
        if (f.family == family) {
            return f.name;
        }
    }
    return "";
}

SeededLayout seeded_layout(uint64_t seed, ChartSize size) {
    Rng rng(seed);
    return layout_of(rng, size);
}

SeededLayout seeded_layout(uint64_t seed, ChartSize size, ChartFamily family) {
    SeededLayout layout = seeded_layout(seed, size);
    layout.family = family;
    return layout;
}

demo::Picture seeded_chart(uint64_t seed, ChartSize size) { return draw_chart(seed, size, nullptr); }

demo::Picture seeded_chart(uint64_t seed, ChartSize size, ChartFamily family) { return draw_chart(seed, size, &family); }
