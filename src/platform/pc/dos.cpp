/*
 * Presents one host directory as the DOS drive C:, with files, wildcard searches and path checks
 * on it. A DOS path is split into components, and each is matched against the host's names without
 * regard to case, resolved through symlinks and refused if it leaves the drive. An opened DosFile
 * either reads a stdio stream or gathers new content in an AtomicFile, which dos_close puts in
 * place. A search stores its whole listing in a shared table, and the caller's DosFind carries
 * only an id and a position into it.
 */
#include "platform/pc/dos.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/pc/atomic_file.hpp"
#include "platform/pc/dos_drive.hpp"

namespace fs = std::filesystem;

// A file being read is a stream; a file being written is new content that
// takes the old one's place when it is closed.
struct DosFile {
    // Set exactly when the file was opened for reading; the functions below tell readers from
    // writers by it.
    std::FILE* stream = nullptr;
    AtomicFile writer;
    // Set by mode "wt": dos_putc then puts a carriage return before each line feed.
    bool text = false;
    bool wrote_to_reader = false;  // an error on the stream, as a write to a read-only stream sets
};

namespace {

constexpr char SEPARATOR = '\\';
constexpr char DRIVE_LETTER = 'C';
constexpr char ROOT_DIR[] = "C:\\";
constexpr std::string_view FORBIDDEN_PATH_CHARS = "/:*?\"<>|";
constexpr std::string_view DOS_NAME_PUNCTUATION = "!#$%&'()-@^_`{}~";
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr size_t NAME_CHARS = 8;
constexpr size_t EXTENSION_CHARS = 3;
constexpr int SEARCH_SLOTS = 8;
constexpr int NO_SEARCH = -1;
constexpr int FOUND = 0;
constexpr int NOT_FOUND = 1;
constexpr int DOS_EOF = -1;
constexpr unsigned char CARRIAGE_RETURN = 0x0D;
constexpr unsigned char LINE_FEED = 0x0A;

// Empty until set_dos_drive succeeds or root() is first asked, which then settles on the current
// directory.
std::optional<fs::path> drive_root;
// Written on failure only, so a later success leaves the old text standing.
std::string last_failure;

// Paths the drive refuses, leading out of it or to no ordinary file, are as missing.
constexpr char NO_SUCH_FILE[] = "No such file or directory";

DosFile* refuse(const std::string& reason) {
    last_failure = reason;
    return nullptr;
}

const fs::path& root() {
    if (!drive_root) {
        // An empty root matches nothing, so an unreadable start directory
        // leaves the program with a drive on which nothing exists.
        std::error_code error;
        // The canonical form matters: inside_drive compares this text with other canonical paths.
        drive_root = fs::canonical(fs::current_path(error), error);
    }
    return *drive_root;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_case(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), upper);
    return result;
}

// DOS folds only the ASCII letters; other bytes must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

bool less_ignoring_case(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return upper(x) < upper(y); });
}

// A bare prefix is not enough: with the drive at /home/a, the path /home/ab has the same first
// seven characters, but its next one is 'b' and not '/', so it is outside. A drive that is "/"
// itself already ends in the separator, hence the separate test for that.
bool inside_drive(const fs::path& real) {
    const std::string& drive = root().native();
    const std::string& path = real.native();
    if (drive.empty() || path.compare(0, drive.size(), drive) != 0) {
        return false;
    }
    return path.size() == drive.size() || drive.back() == '/' || path[drive.size()] == '/';
}

// The host file a name leads to, symlinks followed, when it stays on the drive.
std::optional<fs::path> real_inside(const fs::path& host) {
    std::error_code error;
    // canonical fails for a name that leads nowhere, so a dangling symlink counts as missing.
    fs::path real = fs::canonical(host, error);
    if (error || !inside_drive(real)) {
        return std::nullopt;
    }
    return real;
}

// A leading point covers ".", ".." and the host's hidden names alike.
bool valid_component(std::string_view component) {
    if (component.empty() || component.front() == '.') {
        return false;
    }
    return std::none_of(component.begin(), component.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters.
        return static_cast<unsigned char>(c) < FIRST_PRINTABLE || FORBIDDEN_PATH_CHARS.find(c) != std::string_view::npos;
    });
}

struct DosPath {
    std::vector<std::string> components;
    bool names_directory = false;  // the root, or a path ending in a backslash
};

// The working directory is always the root, so a relative path and an
// absolute one lead to the same place.
std::optional<DosPath> parse_dos_path(std::string_view path) {
    if (path.empty()) {
        return std::nullopt;
    }
    // A bare "C:" is accepted and, with nothing left after it, means the root.
    if (path.size() >= 2 && path[1] == ':') {
        if (upper(path[0]) != DRIVE_LETTER) {
            return std::nullopt;
        }
        path.remove_prefix(2);
    }
    if (!path.empty() && path.front() == SEPARATOR) {
        path.remove_prefix(1);
    }
    DosPath parsed;
    if (path.empty()) {
        parsed.names_directory = true;
        return parsed;
    }
    // Only one closing backslash is dropped; a second one leaves an empty last component, which
    // valid_component refuses.
    if (path.back() == SEPARATOR) {
        parsed.names_directory = true;
        path.remove_suffix(1);
    }
    // For FAX\IN.TXT the first round finds the separator at 3 and takes "FAX", the second starts
    // at 4, finds none and takes "IN.TXT". In that last round end is npos, and substr cuts the
    // oversized length to what remains.
    for (size_t start = 0;;) {
        const size_t end = path.find(SEPARATOR, start);
        const std::string_view component = path.substr(start, end - start);
        if (!valid_component(component)) {
            return std::nullopt;
        }
        parsed.components.emplace_back(component);
        if (end == std::string_view::npos) {
            return parsed;
        }
        start = end + 1;
    }
}

// Of several host names that differ only in case, the first in name order wins.
std::optional<std::string> find_host_name(const fs::path& dir, std::string_view dos_name) {
    std::optional<std::string> best;
    std::error_code error;
    // The error_code forms keep a directory that cannot be listed from throwing; it simply yields
    // no match. A plain file used as a directory in a path ends up here too.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::string host_name = it->path().filename().string();
        if (same_ignoring_case(host_name, dos_name) && (!best || host_name < *best)) {
            best = std::move(host_name);
        }
    }
    return best;
}

// Each step is resolved before the next, so no directory off the drive is ever listed.
std::optional<fs::path> walk(std::span<const std::string> components) {
    // With no components the result is the root itself, unchecked; callers test that it exists.
    fs::path host = root();
    for (const std::string& component : components) {
        const std::optional<std::string> host_name = find_host_name(host, component);
        if (!host_name) {
            return std::nullopt;
        }
        std::optional<fs::path> real = real_inside(host / *host_name);
        if (!real) {
            return std::nullopt;
        }
        host = std::move(*real);
    }
    return host;
}

// A path ending in a backslash must lead to a directory, so a plain file named that way is
// reported as missing.
std::optional<fs::path> resolve_existing(const DosPath& path) {
    std::optional<fs::path> host = walk(path.components);
    std::error_code error;
    if (!host || !fs::exists(*host, error) || (path.names_directory && !fs::is_directory(*host, error))) {
        return std::nullopt;
    }
    return host;
}

bool is_ordinary_file(const fs::path& host) {
    std::error_code error;
    return fs::is_regular_file(host, error);
}

// An existing file keeps its host name; a new one is spelled as the program spells it.
std::optional<fs::path> resolve_write_target(const DosPath& path) {
    // Besides refusing directories, this makes sure there is a last component, without which
    // size() - 1 below would wrap around.
    if (path.names_directory || path.components.empty()) {
        return std::nullopt;
    }
    const std::span<const std::string> components(path.components);
    // Only the parent directories must exist already; the last component may be new.
    const std::optional<fs::path> dir = walk(components.first(components.size() - 1));
    std::error_code error;
    if (!dir || !fs::is_directory(*dir, error)) {
        return std::nullopt;
    }
    const std::string& name = path.components.back();
    const std::optional<std::string> host_name = find_host_name(*dir, name);
    if (!host_name) {
        return *dir / name;
    }
    // A name that is present but leads off the drive, nowhere, or to a directory is refused here
    // and not treated as a new file.
    std::optional<fs::path> real = real_inside(*dir / *host_name);
    if (!real || !is_ordinary_file(*real)) {
        return std::nullopt;
    }
    return real;
}

// The DosFile returned belongs to the caller, who ends it with dos_close; the same holds for
// open_for_writing.
DosFile* open_for_reading(const DosPath& path) {
    const std::optional<fs::path> host = path.names_directory ? std::nullopt : resolve_existing(path);
    if (!host || !is_ordinary_file(*host)) {
        return refuse(NO_SUCH_FILE);
    }
    std::FILE* stream = std::fopen(host->c_str(), "rb");
    if (stream == nullptr) {
        return refuse(std::generic_category().message(errno));
    }
    auto* file = new DosFile;
    file->stream = stream;
    return file;
}

// The host's temporaries start with a point, so no DOS path or listing ever shows one.
DosFile* open_for_writing(const DosPath& path, bool text) {
    const std::optional<fs::path> target = resolve_write_target(path);
    if (!target) {
        return refuse(NO_SUCH_FILE);
    }
    auto* file = new DosFile;
    file->text = text;
    if (!file->writer.open(target->string())) {
        // Copied first, because the text lives in the writer that is deleted with the file.
        const std::string reason = file->writer.reason();
        delete file;
        return refuse(reason);
    }
    return file;
}

bool write_bytes(DosFile* file, const void* bytes, size_t size) {
    if (file->stream != nullptr) {
        // The stream is never touched by such a write, so the flag is what lets dos_error report
        // it.
        file->wrote_to_reader = true;
        return false;
    }
    return file->writer.write(std::span(static_cast<const uint8_t*>(bytes), size));
}

bool dos_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           DOS_NAME_PUNCTUATION.find(c) != std::string_view::npos;
}

// Decides which host names a search may show; opening by path does not ask it, so a longer name
// can be opened though it is never listed. The split is at the first point, and the point is not
// an allowed character, so A.B.C fails on its extension "B.C".
bool valid_83_name(std::string_view name) {
    const size_t point = name.find('.');
    const std::string_view base = name.substr(0, point);
    const std::string_view extension = point == std::string_view::npos ? "" : name.substr(point + 1);
    if (base.empty() || base.size() > NAME_CHARS) {
        return false;
    }
    if (point != std::string_view::npos && (extension.empty() || extension.size() > EXTENSION_CHARS)) {
        return false;
    }
    return std::all_of(base.begin(), base.end(), dos_name_char) &&
           std::all_of(extension.begin(), extension.end(), dos_name_char);
}

// A name as DOS compares it: eight name characters and three of the extension,
// upper case, padded with blanks.
using NameTemplate = std::array<char, NAME_CHARS + EXTENSION_CHARS>;

// '*' stands for '?' up to the end of its field and whatever follows it there
// is ignored; only '?' matches the padding, so it also matches "no character".
void fill_field(std::string_view part, char* field, size_t width) {
    std::fill(field, field + width, ' ');
    for (size_t i = 0; i < width && i < part.size(); ++i) {
        if (part[i] == '*') {
            std::fill(field + i, field + width, '?');
            return;
        }
        field[i] = upper(part[i]);
    }
}

// "*.*" gives eleven '?' and so matches names without an extension as well, while "*" leaves the
// extension blank and matches only those. An empty name gives all blanks, which no listed name
// matches.
std::optional<NameTemplate> make_template(std::string_view name) {
    const size_t point = name.find('.');
    const std::string_view extension = point == std::string_view::npos ? "" : name.substr(point + 1);
    if (extension.find('.') != std::string_view::npos) {
        return std::nullopt;
    }
    NameTemplate result;
    fill_field(name.substr(0, point), result.data(), NAME_CHARS);
    fill_field(extension, result.data() + NAME_CHARS, EXTENSION_CHARS);
    return result;
}

bool matches(const NameTemplate& wanted, const NameTemplate& name) {
    return std::equal(wanted.begin(), wanted.end(), name.begin(),
                      [](char w, char n) { return w == '?' || w == n; });
}

std::vector<std::string> matching_host_names(const fs::path& dir, const NameTemplate& wanted) {
    std::vector<std::string> host_names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::string host_name = it->path().filename().string();
        // The order matters: a valid name has at most one point, so make_template cannot come back
        // empty when it is dereferenced.
        if (valid_83_name(host_name) && matches(wanted, *make_template(host_name))) {
            host_names.push_back(std::move(host_name));
        }
    }
    return host_names;
}

// Names that differ only in case show once, for the file that a path with
// that name opens.
std::vector<std::string> list_files(const fs::path& dir, const NameTemplate& wanted) {
    std::vector<std::string> host_names = matching_host_names(dir, wanted);
    // Plain byte order first, then a stable sort without case, leaves names that differ only in
    // case side by side with the lowest in front. unique keeps that one: of "Fax.txt" and
    // "FAX.TXT" it is "FAX.TXT", the same choice find_host_name makes.
    std::sort(host_names.begin(), host_names.end());
    std::stable_sort(host_names.begin(), host_names.end(), less_ignoring_case);
    const auto duplicates = std::unique(host_names.begin(), host_names.end(), same_ignoring_case);
    host_names.erase(duplicates, host_names.end());

    std::vector<std::string> listed;
    for (const std::string& host_name : host_names) {
        // Tested after the duplicates are gone, on purpose: if the name that wins is a directory
        // or leads off the drive, a path with that name fails too, so another spelling must not be
        // listed in its stead.
        const std::optional<fs::path> real = real_inside(dir / host_name);
        if (real && is_ordinary_file(*real)) {
            listed.push_back(upper_case(host_name));
        }
    }
    return listed;
}

// "C:\FAX\*.FAX" searches "C:\FAX\" for "*.FAX"; "*.FAX" and "C:*.FAX" search the root.
std::vector<std::string> find_files(std::string_view pattern) {
    size_t cut = pattern.rfind(SEPARATOR);
    if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') {
        // The colon takes the part of the last separator, so "C:*.FAX" splits into "C:", which
        // parses as the root, and "*.FAX".
        cut = 1;
    }
    const std::string_view dir = cut == std::string_view::npos ? ROOT_DIR : pattern.substr(0, cut + 1);
    const std::string_view wildcard = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);

    const std::optional<DosPath> dir_path = parse_dos_path(dir);
    const std::optional<NameTemplate> wanted = make_template(wildcard);
    if (!dir_path || !wanted) {
        return {};
    }
    const std::optional<fs::path> host_dir = resolve_existing(*dir_path);
    if (!host_dir) {
        return {};
    }
    return list_files(*host_dir, *wanted);
}

// Listings live in a few slots used in turn, so a search the program abandons
// is simply overwritten by a later one.
struct Search {
    // A DosFind may use the slot only while its own id is equal to this one.
    int search_id = NO_SEARCH;
    std::vector<std::string> names;
};
std::array<Search, SEARCH_SLOTS> searches;
int next_search_id = 0;

// Ids start again at 0 after the largest int, so they are never negative and never equal
// NO_SEARCH. That largest value falls in slot 7, so the slots still follow in turn across the
// restart.
int take_search_id() {
    const int id = next_search_id;
    next_search_id = id == std::numeric_limits<int>::max() ? 0 : id + 1;
    return id;
}

}  // namespace

bool set_dos_drive(const std::string& host_dir, std::string& error) {
    std::error_code status_error;
    const fs::file_status status = fs::status(host_dir, status_error);
    if (!fs::exists(status)) {
        error = "drive directory " + host_dir + " does not exist";
        return false;
    }
    if (!fs::is_directory(status)) {
        error = "drive " + host_dir + " is not a directory";
        return false;
    }
    fs::path real = fs::canonical(host_dir, status_error);
    if (status_error) {
        error = "drive directory " + host_dir + ": " + status_error.message();
        return false;
    }
    // Assigned only once every check has passed, so a failed call leaves the earlier drive in use.
    drive_root = std::move(real);
    return true;
}

std::string dos_drive_dir() { return root().string(); }

DosFile* dos_open(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    const std::optional<DosPath> parsed = parse_dos_path(path);
    if (!parsed) {
        return refuse(NO_SUCH_FILE);
    }
    // Modes are compared whole: only "rb", "wb" and "wt" open anything, and another mode returns
    // null without changing last_failure.
    const std::string_view open_mode(mode);
    if (open_mode == "rb") {
        return open_for_reading(*parsed);
    }
    if (open_mode == "wb" || open_mode == "wt") {
        return open_for_writing(*parsed, open_mode == "wt");
    }
    return nullptr;
}

int dos_putc(int byte, DosFile* file) {
    if (file == nullptr) {
        return DOS_EOF;
    }
    // Held as unsigned, so a written 0xFF comes back as 255 and cannot be mistaken for DOS_EOF,
    // which is -1.
    const auto value = static_cast<unsigned char>(byte);
    if (file->text && value == LINE_FEED && !write_bytes(file, &CARRIAGE_RETURN, 1)) {
        return DOS_EOF;
    }
    return write_bytes(file, &value, 1) ? value : DOS_EOF;
}

size_t dos_read(void* buffer, size_t size, size_t count, DosFile* file) {
    return file == nullptr || file->stream == nullptr ? 0 : std::fread(buffer, size, count, file->stream);
}

size_t dos_write(const void* buffer, size_t size, size_t count, DosFile* file) {
    if (file == nullptr || size == 0) {
        return 0;
    }
    if (!file->text) {
        // Binary data goes out in one write, so the answer is all items or none.
        return write_bytes(file, buffer, size * count) ? count : 0;
    }
    // Text goes byte by byte so that dos_putc can expand line feeds. The result counts whole
    // items: with items of 4 bytes, a failure at byte index 6 falls in the second item and returns
    // 1. Added carriage returns are not counted.
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (size_t item = 0; item < count; ++item) {
        for (size_t i = 0; i < size; ++i) {
            if (dos_putc(bytes[item * size + i], file) == DOS_EOF) {
                return item;
            }
        }
    }
    return count;
}

// For a file being written this turns true at its first failed write and tells the program early
// that dos_close will not replace the old file.
bool dos_error(DosFile* file) {
    return file != nullptr && (file->stream ? std::ferror(file->stream) != 0 || file->wrote_to_reader : file->writer.failed());
}

// Only a complete file takes the old one's place; anything less is thrown away.
int dos_close(DosFile* file) {
    if (file == nullptr) {
        return -1;
    }
    const bool complete = file->stream ? std::fclose(file->stream) == 0 : file->writer.commit();
    if (!complete) {
        // Taken before the delete below, since the writer holds its own reason text.
        last_failure = file->stream ? std::generic_category().message(errno) : file->writer.reason();
    }
    delete file;
    return complete ? 0 : -1;
}

// The pointer leads into last_failure, so its text holds only until the next failure replaces it;
// copy it to keep it longer.
const char* dos_failure_reason() { return last_failure.c_str(); }

int dos_findfirst(const char* pattern, DosFind* find) {
    if (find == nullptr) {
        return NOT_FOUND;
    }
    // Cleared before anything can fail, so dos_findnext on a search that found nothing returns
    // NOT_FOUND.
    find->name[0] = '\0';
    find->next_index = 0;
    find->search_id = NO_SEARCH;
    std::vector<std::string> names = pattern == nullptr ? std::vector<std::string>{} : find_files(pattern);
    if (names.empty()) {
        return NOT_FOUND;
    }
    const int id = take_search_id();
    // Eight listings can be live at once: id 8 lands in slot 0 and replaces id 0, whose next
    // dos_findnext sees the other id and ends.
    searches[id % SEARCH_SLOTS] = Search{id, std::move(names)};
    find->search_id = id;
    return dos_findnext(find);
}

int dos_findnext(DosFind* find) {
    // Also keeps a negative id from giving a negative index into the table.
    if (find == nullptr || find->search_id < 0) {
        return NOT_FOUND;
    }
    Search& search = searches[find->search_id % SEARCH_SLOTS];
    if (search.search_id != find->search_id) {
        return NOT_FOUND;
    }
    // The position is kept in the caller's struct, so it is checked at both ends before it is
    // used.
    if (find->next_index < 0 || static_cast<size_t>(find->next_index) >= search.names.size()) {
        // Frees the listing at its end and resets the slot's id, so further calls with this
        // DosFind fail the id test above.
        search = Search{};
        return NOT_FOUND;
    }
    // valid_83_name limits a listed name to 12 characters, 8 + 1 + 3, plus the terminator.
    std::snprintf(find->name, sizeof find->name, "%s", search.names[find->next_index].c_str());
    ++find->next_index;
    return FOUND;
}

// True for directories as well as files, the root included.
bool dos_path_exists(const char* path) {
    if (path == nullptr) {
        return false;
    }
    const std::optional<DosPath> parsed = parse_dos_path(path);
    return parsed && resolve_existing(*parsed);
}

bool dos_getcwd(char* buffer, int size) {
    // sizeof counts the terminator, so the smallest size accepted is 4, for three characters and
    // the zero. The cast keeps the comparison signed, so a negative size is refused and not taken
    // for a huge one.
    if (buffer == nullptr || size < static_cast<int>(sizeof ROOT_DIR)) {
        return false;
    }
    std::strcpy(buffer, ROOT_DIR);
    return true;
}

// Looks in the host's environment; the text belongs to it and must not be freed or changed, and an
// unset name gives null.
const char* dos_getenv(const char* name) { return name == nullptr ? nullptr : std::getenv(name); }
