/*
 * Converts the reception settings to and from a small binary file, and moves them between that
 * file and the shared state. On the way out the values become a nine-byte body, which is then
 * escaped behind the signature; on the way in the steps run in reverse, and take_setup checks
 * ranges last. Decoding judges only the form of the file, so a well-formed file with odd values
 * still loads, with those values passed over. text_buf brings in the name and takes back the
 * message.
 */
#include "files/setup_file.hpp"

#include <cstdio>
#include <cstring>

#include "core/state.hpp"
#include "files/byte_order.hpp"
#include "files/file_name.hpp"
#include "widgets/file_picker.hpp"
#include "files/small_file.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/graphics.hpp"
#include "widgets/alert_tones.hpp"

namespace {

// The array's own closing zero is the eighth signature byte, so copying SETUP_SIGNATURE_SIZE bytes
// also writes the 0x00 that ends the word on reading.
constexpr char SIGNATURE[] = "Zelkora";
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;


// Four 16-bit numbers at 0, 2, 4 and 6 and one byte at 8. setup_of_body reads the same layout, so
// the two must be changed together.
void put_body(const SetupValues& setup, uint8_t* body) {
    put_big_endian_16(body, static_cast<uint16_t>(setup.image_adjust));
    put_big_endian_16(body + 2, setup.black_edge);
    put_big_endian_16(body + 4, setup.white_edge);
    put_big_endian_16(body + 6, setup.lpm);
    body[8] = static_cast<uint8_t>(setup.page_wrap & 0xFF);
}

SetupValues setup_of_body(const uint8_t* body) {
    return {static_cast<int16_t>(big_endian_16(body)), big_endian_16(body + 2), big_endian_16(body + 4),
            big_endian_16(body + 6), body[8]};
}

bool valid_edges(uint16_t black, uint16_t white) {
    // The receiver measures only these periods, and white must stay the shorter.
    return white >= SHORTEST_PERIOD && white < black && black <= LONGEST_PERIOD;
}

bool valid_speed(uint16_t value) {
    return is_fax_speed(value);
}

// Called only with a fully decoded setup. The adjust is taken unchecked, since any 16-bit value is
// accepted.
void take_setup(const SetupValues& setup) {
    image_adjust = setup.image_adjust;
    // The edges are taken as a pair or not at all: one new edge beside an old one could put white
    // at or above black.
    if (valid_edges(setup.black_edge, setup.white_edge)) {
        black_edge = setup.black_edge;
        white_edge = setup.white_edge;
    }
    if (valid_speed(setup.lpm)) {
        lpm = setup.lpm;
    }
    if (setup.page_wrap <= 1) {
        page_wrap = setup.page_wrap;
    }
}

void draw_setup_loader() {
    draw_picker_screen("ZELKORA setup loader", " <F10> = other setups (if any exist)", " <Esc> = exit setup loader");
    std::snprintf(text_buf, sizeof text_buf, " Current setup : %s", current_setup);
    outtextxy(0, 205, text_buf);
}

int refuse(const char* name) {
    char shown[NAME_SIZE];
    // Cuts an overlong name to what the message line is meant to show.
    make_file_name(shown, name, "");
    std::snprintf(text_buf, sizeof text_buf, " Can't load setup %s !!!", shown);
    return 1;
}

}  // namespace

size_t encode_setup(const SetupValues& setup, std::span<uint8_t, SETUP_FILE_MAX> bytes) {
    std::memcpy(bytes.data(), SIGNATURE, SETUP_SIGNATURE_SIZE);
    uint8_t body[SETUP_BODY_SIZE];
    put_body(setup, body);
    size_t length = SETUP_SIGNATURE_SIZE;
    for (const uint8_t byte : body) {
        // An adjust of 10 is 0x00 0x0A and is stored as 0x00 0x0D 0x0A. If all nine bytes were
        // line feeds, the file would have 8 + 18 = 26 bytes, which is SETUP_FILE_MAX.
        if (byte == LINE_FEED) {
            bytes[length++] = CARRIAGE_RETURN;
        }
        bytes[length++] = byte;
    }
    return length;
}

std::optional<SetupValues> decode_setup(std::span<const uint8_t> bytes) {
    char word[TEXT_BUF_SIZE];
    size_t at = read_word(bytes, 0, word);
    if (std::strcmp(word, SIGNATURE) != 0) {
        return std::nullopt;
    }
    // This may step past the end when the file stops right after the word; the size test in the
    // loop catches that.
    ++at;  // the byte that ended the word
    uint8_t body[SETUP_BODY_SIZE];
    for (uint8_t& byte : body) {
        if (at >= bytes.size()) {
            return std::nullopt;
        }
        byte = bytes[at++];
        // Only a carriage return directly before a line feed is dropped. A body of 0x0D 0x0A is
        // stored as 0x0D 0x0D 0x0A: the first 0x0D is followed by another and stays, the second
        // merges with the 0x0A, and both bytes come back.
        if (byte == CARRIAGE_RETURN && at < bytes.size() && bytes[at] == LINE_FEED) {
            byte = LINE_FEED;
            ++at;
        }
    }
    return setup_of_body(body);
}

int write_setup(const char* name) {
    char setup_name[NAME_SIZE];
    // A copy is needed because name may point at current_setup, which is overwritten below.
    make_file_name(setup_name, name, "");
    DosFile* file = dos_open(setup_name, "wb");
    if (file == nullptr) {
        std::strcpy(current_setup, NO_NAME);
        return 1;
    }
    uint8_t bytes[SETUP_FILE_MAX];
    const size_t length = encode_setup({image_adjust, black_edge, white_edge, lpm, page_wrap}, bytes);
    const bool written = dos_write(bytes, 1, length, file) == length;
    // dos_close stands first in the test so that the file is closed even after a failed write.
    if (dos_close(file) != 0 || !written) {
        std::strcpy(current_setup, NO_NAME);
        return 2;
    }
    std::strcpy(current_setup, setup_name);
    return 0;
}

int load_setup(int show_loader) {
    if (show_loader) {
        draw_setup_loader();
        std::strcpy(text_buf, "*.DAT");
        const int picked = pick_file();
        if (picked != PICKED_NAME) {
            return picked;
        }
        // The picker gives the base name alone; the extension completes it for the shared path
        // below, where the caller's name arrives already whole.
        std::strcat(text_buf, ".DAT");
    }
    char name[TEXT_BUF_SIZE];
    // Taken out of text_buf because refuse formats its message there.
    std::strcpy(name, text_buf);
    // Setups live in the working directory alone, under an 8.3 name.
    if (std::strlen(name) >= NAME_SIZE || std::strpbrk(name, "\\:") != nullptr) {
        return refuse(name);
    }
    static uint8_t bytes[SMALL_FILE_MAX];
    const std::optional<size_t> length = read_small_file(name, bytes);
    if (!length) {
        return refuse(name);
    }
    const std::optional<SetupValues> setup = decode_setup(std::span<const uint8_t>(bytes, *length));
    if (!setup) {
        return refuse(name);
    }
    // Reached only after every refusal, so a failed load changes neither the settings nor
    // current_setup.
    take_setup(*setup);
    std::strcpy(current_setup, name);
    alert_tones(5);
    return 0;
}
