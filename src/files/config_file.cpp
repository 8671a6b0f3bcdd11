/*
 * Reads and writes the program's settings as a fixed run of bytes with a zero-ended name behind
 * it. Decoding is kept apart from applying: decode_config only fills a Config, and read_config
 * then moves the fields that are present into the shared state. The setup named in the file is
 * loaded last, through text_buf, so its values override those taken just before.
 */
#include "files/config_file.hpp"

#include <cstring>

#include "files/byte_order.hpp"
#include "files/setup_file.hpp"
#include "files/small_file.hpp"
#include "platform/pc/dos.hpp"

namespace {

constexpr const char* CONFIG_NAME = CONFIG_FILE_NAME;
constexpr size_t PORT_AT = 0;
constexpr size_t IRQ_AT = 1;
constexpr size_t GRAYS_AT = 2;
// The offsets follow from one another: two single bytes, the gray table, two bytes of adjust, then
// the name. write_config writes in this order without using the offsets, so both must change
// together.
constexpr size_t ADJUST_AT = GRAYS_AT + GRAY_LEVELS;
constexpr size_t NAME_AT = ADJUST_AT + 2;
constexpr int MAX_BRIGHTNESS = 63;

bool valid_port(int value) { return value >= 1 && value <= 4; }
bool valid_interrupt_flag(int value) { return value == 0 || value == 1; }

// One level above MAX_BRIGHTNESS or a table cut short rejects the whole table, so no mix of file
// and current levels arises.
std::optional<std::array<uint8_t, GRAY_LEVELS>> gray_table_of(std::span<const uint8_t> bytes) {
    if (bytes.size() < ADJUST_AT) {
        return std::nullopt;
    }
    std::array<uint8_t, GRAY_LEVELS> grays;
    for (int i = 0; i < GRAY_LEVELS; ++i) {
        grays[i] = bytes[GRAYS_AT + i];
        if (grays[i] > MAX_BRIGHTNESS) {
            return std::nullopt;
        }
    }
    return grays;
}

void take_gray_table(const std::array<uint8_t, GRAY_LEVELS>& levels) {
    // Bounded by the palette as well as by the table, since the two sizes are separate values.
    for (int i = 0; i < palette.size && i < GRAY_LEVELS; ++i) {
        set_gray_level(i, levels[i]);
    }
}

void load_named_setup(const char* name) {
    if (is_no_name(name)) {
        return;
    }
    // load_setup(0) takes its file name from text_buf, so whatever stood there is lost. Its result
    // is ignored: a failure leaves the settings as they are.
    std::strcpy(text_buf, name);
    load_setup(0);
}

}  // namespace

Config decode_config(std::span<const uint8_t> bytes) {
    // Starts with every optional empty, so a short file simply leaves the later fields absent.
    Config config{};
    if (bytes.size() > PORT_AT && valid_port(bytes[PORT_AT])) {
        config.com_port = bytes[PORT_AT];
    }
    if (bytes.size() > IRQ_AT && valid_interrupt_flag(bytes[IRQ_AT])) {
        config.irq_swap = bytes[IRQ_AT];
    }
    config.gray_table = gray_table_of(bytes);
    if (bytes.size() >= NAME_AT) {
        config.image_adjust = static_cast<int16_t>(big_endian_16(&bytes[ADJUST_AT]));
    }
    // Empty from the start, so a file that ends before the name gives length 0 and thus NO_NAME
    // below.
    char word[TEXT_BUF_SIZE] = "";
    if (bytes.size() > NAME_AT) {
        read_word(bytes, NAME_AT, word);
    }
    // A name longer than an 8.3 name, or none at all, can only come from a damaged file.
    const size_t length = std::strlen(word);
    std::strcpy(config.setup_name, length > 0 && length < NAME_SIZE ? word : NO_NAME);
    return config;
}

void read_config() {
    static uint8_t bytes[SMALL_FILE_MAX];
    const std::optional<size_t> length = read_small_file(CONFIG_NAME, bytes);
    if (!length) {
        return;
    }
    const Config config = decode_config(std::span<const uint8_t>(bytes, *length));
    // A field the file lacks falls back to the present value, so a partly damaged file changes
    // only what it holds properly.
    com_port = config.com_port.value_or(com_port);
    irq_swap = config.irq_swap.value_or(irq_swap);
    if (config.gray_table) {
        take_gray_table(*config.gray_table);
    }
    image_adjust = config.image_adjust.value_or(image_adjust);
    // Must follow the line for image_adjust: a setup carries its own adjust, which has to win.
    load_named_setup(config.setup_name);
}

std::array<uint8_t, GRAY_LEVELS> read_gray_table() {
    uint8_t bytes[SMALL_FILE_MAX];
    const std::optional<size_t> length = read_small_file(CONFIG_NAME, bytes);
    if (!length) {
        return default_gray_table();
    }
    return decode_config(std::span<const uint8_t>(bytes, *length)).gray_table.value_or(default_gray_table());
}

bool write_config() {
    DosFile* file = dos_open(CONFIG_NAME, "wb");
    if (file == nullptr) {
        return false;
    }
    dos_putc(com_port, file);
    dos_putc(irq_swap, file);
    dos_write(gray_table, 1, GRAY_LEVELS, file);
    uint8_t adjust[2];
    // The sign survives the trip: -2 is stored as 0xFF 0xFE, and decode_config casts 0xFFFE back
    // to -2.
    put_big_endian_16(adjust, static_cast<uint16_t>(image_adjust));
    dos_write(adjust, 1, sizeof adjust, file);
    // The extra byte is the closing 0x00, at which read_word stops.
    dos_write(current_setup, 1, std::strlen(current_setup) + 1, file);
    // A write that failed fails the close, which then keeps the old file.
    return dos_close(file) == 0;
}
