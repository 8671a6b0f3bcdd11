#pragma once
// One trial of the decoder through a channel, for table tests: a seeded chart
// sent as the caller's transmission sets it (noise, sample rate, tones,
// phasing and whatever else the channel does), written as a WAV file for the
// decoder, and received by the reference receiver from the very same audio
// (read back from the file, 16-bit as the decoder hears it). Both pictures are
// then scored against the chart that was sent.
//
//     demo::Transmission channel;
//     channel.snr_db = 20.0;
//     channel.sample_rate_hz = 8000;
//     const ChannelTrial trial = run_channel_trial({seed, {640, 200}, 120, -150}, channel, drive.dir());
//     // zelkora decode trial.audio_path --width 640 -o chart.png (tests/decode/decode_run.hpp)
//     const ChartScore decoded = score_chart(read_chart_png(png), trial.sent);
//     const ChartScore reference = score_chart(trial.reference, trial.sent);
//     const Slant slant = slant_of(band_starts(read_chart_png(png), trial.sent, decoded));
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/signal/demo_transmitter.hpp"
#include "support/chart_set.hpp"
#include "support/reference_receiver.hpp"
#include "support/seeded_chart.hpp"

struct TrialSetup {
    uint64_t seed = 1;
    ChartSize size;
    uint16_t lpm = demo::DEMO_DEFAULT_LPM;
    double clock_ppm = 0;
};

struct ChannelTrial {
    std::filesystem::path audio_path;  // trial_SEED.wav in the directory given
    demo::Picture sent;
    demo::Picture reference;  // as the reference receiver hears it, at the size sent
    LineTiming timing;
    uint32_t sample_rate_hz = 0;
};

// The channel's picture, speed and clock error are replaced by the setup's; the rest is sent as it stands.
// The chart is of the family given, or of the seed's own.
ChannelTrial run_channel_trial(const TrialSetup& setup, const demo::Transmission& channel, const std::filesystem::path& dir,
                               std::optional<ChartFamily> family = std::nullopt);
