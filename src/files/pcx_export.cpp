#include "files/pcx_export.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/colours.hpp"
#include "core/wide_line.hpp"
#include "files/byte_order.hpp"
#include "platform/pc/console.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/graphics.hpp"
#include "widgets/alert_tones.hpp"

namespace {

constexpr int PLANES = 4;
constexpr int PLANE_BYTES = WIDE_LINE_PIXELS / 8;
constexpr int LINES_PER_ROW = 2;
constexpr int MAX_RUN = 63;
constexpr uint8_t RUN_MARK = 0xC0;
constexpr size_t PALETTE_AT = 16;
constexpr size_t PALETTE_COPY_AT = 80;
constexpr uint8_t BRIGHTNESS_SCALE = 4;
constexpr int PROGRESS_COLUMN = 19;
constexpr int PROGRESS_ROW = 15;

using Line = uint8_t[WIDE_LINE_PIXELS];
using PlaneLine = uint8_t[PLANE_BYTES];

// One received line of a ring row, its nibble of each pair, at twice the width.
void widen_received_line(std::span<const uint8_t, RING_COLUMNS> pairs, int shift, Line& pixels) {
    uint8_t levels[RING_COLUMNS];
    for (int k = 0; k < RING_COLUMNS; ++k) {
        levels[k] = static_cast<uint8_t>((pairs[k] >> shift) & 0x0F);
    }
    widen_line(levels, pixels);
}

// Bit p of each pixel's level, the leftmost pixel of eight in the top bit.
void split_planes(const Line& pixels, PlaneLine (&planes)[PLANES]) {
    for (int b = 0; b < PLANE_BYTES; ++b) {
        for (int p = 0; p < PLANES; ++p) {
            uint8_t byte = 0;
            for (int i = 0; i < 8; ++i) {
                byte = static_cast<uint8_t>(byte << 1 | ((pixels[8 * b + i] >> p) & 1));
            }
            planes[p][b] = byte;
        }
    }
}

// Runs of up to 63 equal bytes, never across the end of the plane line; a
// lone byte below the run mark stands for itself.
size_t encode_plane_line(const PlaneLine& plane, uint8_t* code) {
    size_t length = 0;
    for (int i = 0; i < PLANE_BYTES;) {
        const uint8_t value = plane[i];
        int run = 1;
        while (i + run < PLANE_BYTES && run < MAX_RUN && plane[i + run] == value) {
            ++run;
        }
        if (run > 1 || value >= RUN_MARK) {
            code[length++] = static_cast<uint8_t>(RUN_MARK + run);
        }
        code[length++] = value;
        i += run;
    }
    return length;
}

// The next ring row from the scan position, wrapping as the screen does.
void take_row(uint8_t (&row)[RING_COLUMNS]) {
    for (uint8_t& pair : row) {
        pair = *ring_cursor;
        ring_cursor = ring_next(ring_cursor);
    }
}

void draw_export_screen(const char* name) {
    char shown[NAME_SIZE];
    size_t i = 0;
    for (; name[i] != '\0' && i < sizeof shown - 1; ++i) {
        shown[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
    shown[i] = '\0';
    setfillstyle(EMPTY_FILL, OVERLAY_GRAY);
    bar3d(2, 185, 318, 220, 0, 0);
    bar(1, 222, 319, 239);
    std::snprintf(text_buf, sizeof text_buf, " Compiling file : %s", shown);
    outtextxy(0, 197, text_buf);
    outtextxy(0, 230, " Formatting line:");
}

bool write_picture(DosFile* file) {
    uint8_t header[PCX_HEADER_SIZE];
    make_pcx_header(gray_table, header);
    if (dos_write(header, 1, sizeof header, file) != sizeof header) {
        return false;
    }
    uint8_t row[RING_COLUMNS];
    uint8_t code[PCX_ROW_PAIR_CODE_MAX];
    ring_cursor = view_origin;
    for (int r = 0; r < RING_ROWS; ++r) {
        take_row(row);
        const size_t length = encode_row_pair(row, code);
        if (dos_write(code, 1, length, file) != length) {
            return false;
        }
        gotoxy(PROGRESS_COLUMN, PROGRESS_ROW);
        console_printf("%3u", static_cast<unsigned>(2 * r));
    }
    return true;
}

}  // namespace

void make_pcx_header(const uint8_t (&grays)[GRAY_LEVELS], std::span<uint8_t, PCX_HEADER_SIZE> header) {
    std::memset(header.data(), 0, header.size());
    header[0] = 10;  // manufacturer
    header[1] = 5;   // version
    header[2] = 1;   // run-length encoding
    header[3] = 1;   // bits per pixel in each plane
    put_little_endian_16(&header[8], WIDE_LINE_PIXELS - 1);
    put_little_endian_16(&header[10], LINES_PER_ROW * RING_ROWS - 1);
    put_little_endian_16(&header[12], WIDE_LINE_PIXELS);
    put_little_endian_16(&header[14], LINES_PER_ROW * RING_ROWS);
    for (int i = 0; i < GRAY_LEVELS; ++i) {
        const auto level = static_cast<uint8_t>(BRIGHTNESS_SCALE * grays[i]);
        std::memset(&header[PALETTE_AT + 3 * i], level, 3);
        std::memset(&header[PALETTE_COPY_AT + 3 * i], level, 3);
    }
    header[65] = PLANES;
    put_little_endian_16(&header[66], PLANE_BYTES);
}

size_t encode_row_pair(std::span<const uint8_t, RING_COLUMNS> pairs, std::span<uint8_t, PCX_ROW_PAIR_CODE_MAX> code) {
    size_t length = 0;
    for (int line = 0; line < LINES_PER_ROW; ++line) {
        Line pixels;
        PlaneLine planes[PLANES];
        widen_received_line(pairs, 4 * line, pixels);  // the upper line is in the low nibbles
        split_planes(pixels, planes);
        for (const PlaneLine& plane : planes) {
            length += encode_plane_line(plane, &code[length]);
        }
    }
    return length;
}

int export_pcx(const char* name) {
    std::snprintf(text_buf, sizeof text_buf, "%s%s", image_path, name);
    DosFile* file = dos_open(text_buf, "wb");
    if (file == nullptr) {
        alert_tones(3);
        return 1;
    }
    draw_export_screen(name);
    const bool written = write_picture(file);
    // Only a complete file replaces the old one, so a failure loses nothing.
    const bool complete = dos_close(file) == 0 && written;
    alert_tones(complete ? 5 : 3);
    return complete ? 0 : 1;
}
