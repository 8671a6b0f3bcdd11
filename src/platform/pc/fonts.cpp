/*
 * Parses the font data linked into the program once, on first use, and answers glyph lookups from
 * the result. For bitmaps, parse_psf reads either header into a PsfLayout, points each character
 * code at its rows through the unicode table or by glyph order, then copies the rows out. For
 * strokes, parse_hershey cuts the text into lines and turns each into polylines. All lookups and
 * fonts_ready share one static Fonts, so no set-up call is needed.
 */
#include "platform/pc/fonts.hpp"

#include <algorithm>
#include <optional>

#include "platform/pc/number_text.hpp"

namespace embedded_fonts {
// The sizes come as separate symbols because an array declared without a bound does not tell its
// length here.
extern const uint8_t lat15_vga8_psf[];
extern const std::size_t lat15_vga8_psf_size;
extern const uint8_t lat15_vga16_psf[];
extern const std::size_t lat15_vga16_psf_size;
extern const uint8_t roman_triplex_jhf[];
extern const std::size_t roman_triplex_jhf_size;
}  // namespace embedded_fonts

namespace {

constexpr unsigned char FALLBACK_CHAR = '?';
constexpr unsigned char FIRST_STROKED_CHAR = ' ';
constexpr unsigned char LAST_STROKED_CHAR = '~';
constexpr unsigned CHAR_CODES = 256;

constexpr uint8_t PSF1_MAGIC[] = {0x36, 0x04};
constexpr uint8_t PSF1_MODE_512 = 0x01;
// Either bit announces a table, so the mask is tested for nonzero, not for equality.
constexpr uint8_t PSF1_MODE_HAS_TABLE = 0x02 | 0x04;
constexpr std::size_t PSF1_HEADER_SIZE = 4;
constexpr uint16_t PSF1_SEQUENCE_START = 0xFFFE;
constexpr uint16_t PSF1_GLYPH_END = 0xFFFF;

constexpr uint8_t PSF2_MAGIC[] = {0x72, 0xb5, 0x4a, 0x86};
constexpr uint32_t PSF2_HAS_TABLE = 0x01;
constexpr std::size_t PSF2_HEADER_SIZE = 32;
constexpr uint8_t PSF2_SEQUENCE_START = 0xFE;
constexpr uint8_t PSF2_GLYPH_END = 0xFF;
// One byte a row, which is why parse_psf can demand that glyph_bytes equals the height.
constexpr unsigned GLYPH_WIDTH = 8;

// While the data is read: where each character's rows stand in it, or nullptr.
using GlyphRows = std::array<const uint8_t*, CHAR_CODES>;

// Where the glyphs start and how the unicode table reads, from either header.
struct PsfLayout {
    std::size_t glyphs_offset = 0;
    std::size_t glyph_count = 0;
    std::size_t glyph_bytes = 0;
    unsigned height = 0;
    bool has_table = false;
    bool utf8_table = false;
};

// Checks no bounds: the caller must know that offset + 3 is inside the data. Each byte is widened
// before its shift so that a top byte of 0x80 or more does not land in the sign bit of an int.
uint32_t read_le32(std::span<const uint8_t> data, std::size_t offset) {
    return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
           static_cast<uint32_t>(data[offset + 2]) << 16 |
           static_cast<uint32_t>(data[offset + 3]) << 24;
}

// Recognises the format by its magic and only copies what the header claims. Counts, offsets and
// height are unchecked here; parse_psf must test them against the data before using them.
std::optional<PsfLayout> read_psf_header(std::span<const uint8_t> data) {
    PsfLayout layout;
    if (data.size() >= PSF1_HEADER_SIZE && data[0] == PSF1_MAGIC[0] && data[1] == PSF1_MAGIC[1]) {
        const uint8_t mode = data[2];
        layout.glyphs_offset = PSF1_HEADER_SIZE;
        layout.glyph_count = (mode & PSF1_MODE_512) ? 512 : 256;
        layout.glyph_bytes = data[3];
        // PSF1 has one byte for both values, since its glyphs are 8 pixels wide and a row is one
        // byte.
        layout.height = data[3];
        layout.has_table = (mode & PSF1_MODE_HAS_TABLE) != 0;
        return layout;
    }
    if (data.size() >= PSF2_HEADER_SIZE && data[0] == PSF2_MAGIC[0] && data[1] == PSF2_MAGIC[1] &&
        data[2] == PSF2_MAGIC[2] && data[3] == PSF2_MAGIC[3]) {
        if (read_le32(data, 28) != GLYPH_WIDTH) return std::nullopt;
        layout.glyphs_offset = read_le32(data, 8);
        layout.has_table = (read_le32(data, 12) & PSF2_HAS_TABLE) != 0;
        layout.glyph_count = read_le32(data, 16);
        layout.glyph_bytes = read_le32(data, 20);
        layout.height = read_le32(data, 24);
        layout.utf8_table = true;
        return layout;
    }
    return std::nullopt;
}

// One code point from UTF-8 at data[pos], advancing pos; nullopt when malformed.
std::optional<uint32_t> decode_utf8(std::span<const uint8_t> data, std::size_t& pos) {
    // The caller must make sure pos is inside the data. Example: 0xC3 0xA9 gives 0xC3 & 0x1F = 3,
    // then 3 << 6 | 0x29 = 233.
    const uint8_t lead = data[pos++];
    int continuation = 0;
    uint32_t code = lead;
    if (lead >= 0xF0) {
        continuation = 3;
        code = lead & 0x07u;
    } else if (lead >= 0xE0) {
        continuation = 2;
        code = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
        continuation = 1;
        code = lead & 0x1Fu;
    } else if (lead >= 0x80) {
        return std::nullopt;
    }
    for (; continuation > 0; --continuation) {
        if (pos >= data.size() || (data[pos] & 0xC0) != 0x80) return std::nullopt;
        code = code << 6 | (data[pos++] & 0x3Fu);
    }
    return code;
}

// Gives each code point below 256 listed for a glyph that glyph (the first
// glyph listing it wins). Sequences after the sequence mark are combinations,
// not single characters, and are skipped.
bool read_psf1_table(std::span<const uint8_t> table, const PsfLayout& layout,
                     std::span<const uint8_t> glyphs, GlyphRows& rows_of) {
    // The table names no glyph numbers: the lists simply follow in glyph order. Each list must
    // therefore be read up to its end mark, even when nothing in it is used, or all later glyphs
    // would shift.
    std::size_t pos = 0;
    for (std::size_t glyph = 0; glyph < layout.glyph_count; ++glyph) {
        bool in_sequences = false;
        for (;;) {
            if (pos + 2 > table.size()) return false;
            const auto value = static_cast<uint16_t>(table[pos] | table[pos + 1] << 8);
            pos += 2;
            if (value == PSF1_GLYPH_END) break;
            if (value == PSF1_SEQUENCE_START) in_sequences = true;
            if (!in_sequences && value < CHAR_CODES && rows_of[value] == nullptr)
                rows_of[value] = glyphs.data() + glyph * layout.glyph_bytes;
        }
    }
    return true;
}

// Follows the rules of read_psf1_table, but the code points are UTF-8 and the marks single bytes.
// The marks must be tested before decoding: 0xFE and 0xFF never occur in UTF-8, and decode_utf8
// would take them for the lead of a four-byte character.
bool read_psf2_table(std::span<const uint8_t> table, const PsfLayout& layout,
                     std::span<const uint8_t> glyphs, GlyphRows& rows_of) {
    std::size_t pos = 0;
    for (std::size_t glyph = 0; glyph < layout.glyph_count; ++glyph) {
        bool in_sequences = false;
        for (;;) {
            if (pos >= table.size()) return false;
            if (table[pos] == PSF2_GLYPH_END) {
                ++pos;
                break;
            }
            if (table[pos] == PSF2_SEQUENCE_START) {
                ++pos;
                in_sequences = true;
                continue;
            }
            const auto code = decode_utf8(table, pos);
            if (!code) return false;
            if (!in_sequences && *code < CHAR_CODES && rows_of[*code] == nullptr)
                rows_of[*code] = glyphs.data() + glyph * layout.glyph_bytes;
        }
    }
    return true;
}

// Strips the blanks that pad a right-aligned column before the number is read.
std::optional<int> parse_field(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    return number_in_text<int>(field);
}

// A Hershey line: a 5-column glyph number, a 3-column count of coordinate
// pairs, then the pairs as letters offset from 'R'. The first pair holds the
// left and right bounds; " R" lifts the pen.
std::optional<StrokeGlyph> parse_hershey_line(std::string_view line) {
    constexpr std::size_t COUNT_COLUMN = 5;
    constexpr std::size_t PAIRS_COLUMN = 8;
    constexpr char ORIGIN = 'R';
    if (line.size() < PAIRS_COLUMN + 2) return std::nullopt;
    const auto pair_count = parse_field(line.substr(COUNT_COLUMN, PAIRS_COLUMN - COUNT_COLUMN));
    // The count includes the bounds pair, so it is at least 1. Testing that first also keeps a
    // negative count out of the conversion to size_t.
    if (!pair_count || *pair_count < 1 ||
        line.size() < PAIRS_COLUMN + 2 * static_cast<std::size_t>(*pair_count))
        return std::nullopt;
    // 'M' gives 77 - 82 = -5 and 'W' gives +5.
    auto coordinate = [&](std::size_t pos) { return static_cast<int8_t>(line[pos] - ORIGIN); };
    StrokeGlyph glyph;
    glyph.left = coordinate(PAIRS_COLUMN);
    glyph.right = coordinate(PAIRS_COLUMN + 1);
    bool pen_up = true;
    // Pair 0 was the bounds. A count of 1 leaves a glyph without strokes that still advances the
    // pen, as a space does.
    for (int pair = 1; pair < *pair_count; ++pair) {
        const std::size_t pos = PAIRS_COLUMN + 2 * static_cast<std::size_t>(pair);
        if (line[pos] == ' ' && line[pos + 1] == ORIGIN) {
            pen_up = true;
            continue;
        }
        // A polyline is opened only when a point follows a lift, so repeated or trailing lifts
        // leave no empty ones. As pen_up starts true, strokes.back() below always exists.
        if (pen_up) glyph.strokes.emplace_back();
        pen_up = false;
        glyph.strokes.back().push_back({coordinate(pos), coordinate(pos + 1)});
    }
    return glyph;
}

struct Fonts {
    BitmapFont font8x8;
    BitmapFont font8x16;
    std::vector<StrokeGlyph> triplex;
    bool ready = false;
};

// The static local runs the parsing exactly once, on the first call. A failure is only recorded in
// ready; the lookups still work on whatever was parsed.
const Fonts& fonts() {
    static const Fonts loaded = [] {
        Fonts f;
        const bool bitmaps_ok =
            parse_psf({embedded_fonts::lat15_vga8_psf, embedded_fonts::lat15_vga8_psf_size}, 8,
                      f.font8x8) &&
            parse_psf({embedded_fonts::lat15_vga16_psf, embedded_fonts::lat15_vga16_psf_size}, 16,
                      f.font8x16);
        const std::string_view jhf(reinterpret_cast<const char*>(embedded_fonts::roman_triplex_jhf),
                                   embedded_fonts::roman_triplex_jhf_size);
        // More than 126 - 32 = 94 glyphs, so at least 95: one for each character from space to
        // '~'.
        const bool strokes_ok = parse_hershey(jhf, f.triplex) &&
                                f.triplex.size() > LAST_STROKED_CHAR - FIRST_STROKED_CHAR;
        f.ready = bitmaps_ok && strokes_ok;
        return f;
    }();
    return loaded;
}

// The pointer leads into the font itself, so it is valid only as long as that font; the callers
// here pass the static ones.
const uint8_t* bitmap_glyph(const BitmapFont& font, unsigned char c) {
    return font.glyph_of[c].data();
}

}  // namespace

bool parse_psf(std::span<const uint8_t> data, unsigned height, BitmapFont& font) {
    // Cleared first, so a failed parse leaves a blank font of height 0 instead of old glyphs.
    font = BitmapFont{};
    const auto layout = read_psf_header(data);
    // The order matters: glyph_bytes is known to be nonzero before the division, and the offset to
    // be inside the data before the subtraction. Dividing avoids a product that could overflow.
    // Example: 256 PSF1 glyphs of 16 rows need 4 + 4096 = 4100 bytes.
    if (!layout || height == 0 || height > TALLEST_GLYPH || layout->height != height ||
        layout->glyph_bytes != height || layout->glyph_count == 0 ||
        layout->glyphs_offset > data.size() ||
        (data.size() - layout->glyphs_offset) / layout->glyph_bytes < layout->glyph_count)
        return false;
    const auto glyphs = data.subspan(layout->glyphs_offset, layout->glyph_count * layout->glyph_bytes);
    GlyphRows rows_of{};
    if (layout->has_table) {
        const auto table = data.subspan(layout->glyphs_offset + glyphs.size());
        const bool table_ok = layout->utf8_table ? read_psf2_table(table, *layout, glyphs, rows_of)
                                                 : read_psf1_table(table, *layout, glyphs, rows_of);
        if (!table_ok) return false;
    } else {
        // Without a table the glyph number is the character code; glyphs past 255 are ignored.
        for (std::size_t c = 0; c < CHAR_CODES && c < layout->glyph_count; ++c)
            rows_of[c] = glyphs.data() + c * layout->glyph_bytes;
    }
    // A font without '?' falls back to its first glyph, which exists because a count of 0 was
    // refused above.
    const uint8_t* fallback = rows_of[FALLBACK_CHAR] ? rows_of[FALLBACK_CHAR] : glyphs.data();
    for (unsigned c = 0; c < CHAR_CODES; ++c) {
        const uint8_t* rows = rows_of[c] ? rows_of[c] : fallback;
        std::copy_n(rows, height, font.glyph_of[c].begin());
    }
    font.height = height;
    return true;
}

// On failure the glyphs read before the malformed line stay in the vector.
bool parse_hershey(std::string_view text, std::vector<StrokeGlyph>& glyphs) {
    glyphs.clear();
    while (!text.empty()) {
        // find returns npos on a last line without a newline; the minimum turns that into the rest
        // of the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines take no place in the character order.
        if (line.empty()) continue;
        auto glyph = parse_hershey_line(line);
        if (!glyph) return false;
        glyphs.push_back(std::move(*glyph));
    }
    return true;
}

const uint8_t* font8x8_glyph(unsigned char c) { return bitmap_glyph(fonts().font8x8, c); }

const uint8_t* font8x16_glyph(unsigned char c) { return bitmap_glyph(fonts().font8x16, c); }

// Glyph 0 belongs to the space, so 'A' is 65 - 32 = 33. The index test matters when parsing
// stopped early: the caller then gets an empty glyph with no advance.
const StrokeGlyph& triplex_glyph(unsigned char c) {
    static const StrokeGlyph EMPTY{};
    const auto& glyphs = fonts().triplex;
    if (c < FIRST_STROKED_CHAR || c > LAST_STROKED_CHAR) c = FALLBACK_CHAR;
    const std::size_t index = c - FIRST_STROKED_CHAR;
    return index < glyphs.size() ? glyphs[index] : EMPTY;
}

bool fonts_ready() { return fonts().ready; }
