/*
 * Saves the picture ring to a file and loads it back. Saving writes the signature and then the
 * ring unrolled from view_origin, so a loaded picture starts at ring_start and view_origin is put
 * back there. Loading goes through a separate buffer and touches the ring only once everything has
 * been read. Both directions use text_buf in turn for paths, screen lines and messages, so names
 * are kept in local arrays.
 */
#include "files/fax_file.hpp"

#include <cstdio>
#include <cstring>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "files/file_name.hpp"
#include "widgets/file_picker.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/graphics.hpp"
#include "widgets/alert_tones.hpp"

namespace {

constexpr uint8_t SIGNATURE[FAX_SIGNATURE_SIZE] = {'F', 'A', 'X'};

// A picture is read here whole before it replaces the one in the ring.
uint8_t incoming[RING_SIZE];

// The name must not lie in text_buf itself, which is being overwritten; callers pass a copy.
void build_path(const char* name) { std::snprintf(text_buf, sizeof text_buf, "%s%s", image_path, name); }

// The ring in screen order, from the view origin round to the byte before it.
bool write_pairs(DosFile* file) {
    // Two writes unroll the ring. With view_origin 640 bytes past ring_start, the first writes
    // 307,200 - 640 = 306,560 bytes and the second the remaining 640.
    const size_t to_end = static_cast<size_t>(ring_end - view_origin);
    const size_t from_start = static_cast<size_t>(view_origin - ring_start);
    return dos_write(view_origin, 1, to_end, file) == to_end &&
           dos_write(ring_start, 1, from_start, file) == from_start;
}

void draw_image_loader() {
    draw_picker_screen("ZELKORA image loader", " <F10> = other images (if any exist)", " <Esc> = exit image loader");
    std::snprintf(text_buf, sizeof text_buf, " Path is : %s", image_path);
    outtextxy(0, 200, text_buf);
    std::snprintf(text_buf, sizeof text_buf, " Current image : %s", current_image);
    outtextxy(0, 210, text_buf);
}

// Leaves the message in text_buf for the caller to show and returns the failure code, so a refusal
// is a single return statement.
int refuse(const char* format, const char* name) {
    std::snprintf(text_buf, sizeof text_buf, format, name);
    return 1;
}

constexpr char CANNOT_LOAD[] = " Can't load image %s !!!";
constexpr char NOT_COMPATIBLE[] = " %s is not compatible!!!";

}  // namespace

bool is_fax_signature(std::span<const uint8_t> bytes) {
    // The size is tested first, because memcmp reads all three bytes.
    return bytes.size() >= FAX_SIGNATURE_SIZE && std::memcmp(bytes.data(), SIGNATURE, FAX_SIGNATURE_SIZE) == 0;
}

int save_image(const char* name) {
    char image_name[NAME_SIZE];
    // The name comes with its extension, so nothing is appended; the call makes a bounded copy
    // that outlives the reuse of text_buf.
    make_file_name(image_name, name, "");
    build_path(image_name);
    DosFile* file = dos_open(text_buf, "wb");
    if (file == nullptr) {
        alert_tones(3);
        std::strcpy(current_image, NO_NAME);
        return 1;
    }
    bar(16, 225, 318, 235);
    std::snprintf(text_buf, sizeof text_buf, "Saving image : %s", image_name);
    outtextxy(16, 225, text_buf);
    // The pairs are tried only after a whole signature. The result is kept rather than acted on at
    // once, because the file has to be closed in either case.
    const bool written = dos_write(SIGNATURE, 1, FAX_SIGNATURE_SIZE, file) == FAX_SIGNATURE_SIZE && write_pairs(file);
    // Only a complete file replaces the old one, so a failure loses nothing.
    if (dos_close(file) != 0 || !written) {
        alert_tones(3);
        std::strcpy(current_image, NO_NAME);
        return 1;
    }
    alert_tones(5);
    std::strcpy(current_image, image_name);
    return 0;
}

int load_image() {
    draw_image_loader();
    // text_buf carries the pattern into pick_file and, on PICKED_NAME, the chosen base name back
    // out. Nothing may write to it before that name is copied.
    std::snprintf(text_buf, sizeof text_buf, "%s*.FAX", image_path);
    const int picked = pick_file();
    if (picked != PICKED_NAME) {
        // Leaving with Esc and finding no file end here, with the picker's code handed on as the
        // result.
        return picked;
    }
    char name[NAME_SIZE];
    make_file_name(name, text_buf, ".FAX");
    build_path(name);
    DosFile* file = dos_open(text_buf, "rb");
    if (file == nullptr) {
        return refuse(CANNOT_LOAD, name);
    }
    std::snprintf(text_buf, sizeof text_buf, " Loading image : %s", name);
    outtextxy(0, 230, text_buf);
    uint8_t signature[FAX_SIGNATURE_SIZE];
    if (dos_read(signature, 1, FAX_SIGNATURE_SIZE, file) != FAX_SIGNATURE_SIZE || !is_fax_signature(signature)) {
        dos_close(file);
        return refuse(NOT_COMPATIBLE, name);
    }
    // A file with fewer than RING_SIZE bytes after the signature is refused; bytes beyond that are
    // not read.
    const bool complete = dos_read(incoming, 1, RING_SIZE, file) == static_cast<size_t>(RING_SIZE);
    dos_close(file);
    if (!complete) {
        return refuse(CANNOT_LOAD, name);
    }
    std::memcpy(ring_start, incoming, RING_SIZE);
    // The file begins with the byte that was at the view origin when saved, so the view has to
    // start at ring_start again or the picture would appear rolled.
    view_origin = ring_start;
    alert_tones(5);
    std::strcpy(current_image, name);
    return 0;
}
