// Saving, loading and exporting a full picture on a drive in the temporary
// directory, chirps and screen included.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/image_ring.hpp"
#include "core/state.hpp"
#include "files/fax_file.hpp"
#include "files/pcx_export.hpp"
#include "platform/pc/dos_drive.hpp"
#include "platform/pc/graphics.hpp"
#include "platform/pc/private/key_events.hpp"
#include "program_state.hpp"
#include "support/virtual_host.hpp"

namespace {

namespace fs = std::filesystem;

// A busy chart: every row different, so the run-length code has work to do.
class FilesBench : public benchmark::Fixture {
public:
    // The order matters: reset_program_state nulls the ring pointers and empties the palette, so
    // graphics, gray levels and ring are set up after it. The drive is set before init_image_path,
    // which asks DOS for its directory.
    void SetUp(benchmark::State&) override {
        dir_ = fs::temp_directory_path() / "zelkora-files-bench";
        fs::create_directories(dir_);
        std::string error;
        set_dos_drive(dir_.string(), error);
        reset_program_state();
        reset_keyboard();
        set_host(&host_);
        int driver = VGA;
        int mode = VGAHI;
        initgraph(&driver, &mode, "");
        init_gray_palette();
        init_image_path();
        ring_allocate();
        for (int i = 0; i < RING_SIZE; ++i) {
            // Moving 40 columns right adds 17, and the next row adds 0x11 until the row term
            // starts again at every seventh. Column 100 of row 3 gives 42 + 51 = 93, or 0x5D:
            // upper line level 13, lower line level 5.
            ring_start[i] = static_cast<uint8_t>((i % RING_COLUMNS) * 17 / 40 + (i / RING_COLUMNS) % 7 * 0x11);
        }
        // Byte 1000 is row 1, column 360, so a full view read from here starts inside a row and
        // wraps past the ring's end.
        view_origin = ring_start + 1000;
    }
    void TearDown(benchmark::State&) override {
        ring_release();
        // The global host pointer must not outlast host_, which belongs to this fixture.
        set_host(nullptr);
        fs::remove_all(dir_);
    }

private:
    VirtualHost host_;
    fs::path dir_;
};

BENCHMARK_DEFINE_F(FilesBench, SavePicture)(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(save_image("BENCH.FAX"));
    }
}

BENCHMARK_DEFINE_F(FilesBench, LoadPicture)(benchmark::State& state) {
    // Puts a picture on the drive before timing starts. load_image is passed no name; an F1 press
    // and release goes in ahead of each call instead.
    save_image("BENCH.FAX");
    const PcKey f1 = *pc_key_named("F1");
    for (auto _ : state) {
        key_make(f1);
        key_break(f1);
        benchmark::DoNotOptimize(load_image());
    }
}

BENCHMARK_DEFINE_F(FilesBench, ExportPcx)(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(export_pcx("BENCH.pcx"));
    }
}

}  // namespace

BENCHMARK_REGISTER_F(FilesBench, SavePicture)->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(FilesBench, LoadPicture)->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(FilesBench, ExportPcx)->Unit(benchmark::kMillisecond);
