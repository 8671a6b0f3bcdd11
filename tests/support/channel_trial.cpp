#include "support/channel_trial.hpp"

#include <string>
#include <vector>

#include "support/seeded_chart.hpp"
#include "support/transmission_wav.hpp"
#include "support/wav_read.hpp"

namespace {

constexpr float FULL_SCALE_16 = 32768.0f;

std::vector<float> fax_samples(const WavRecording& recording) {
    std::vector<float> samples;
    samples.reserve(recording.samples.size());
    for (const int16_t sample : recording.samples) {
        samples.push_back(static_cast<float>(sample) / FULL_SCALE_16);
    }
    return samples;
}

}  // namespace

ChannelTrial run_channel_trial(const TrialSetup& setup, const demo::Transmission& channel, const std::filesystem::path& dir,
                               std::optional<ChartFamily> family) {
    ChannelTrial trial;
    trial.sent = family ? seeded_chart(setup.seed, setup.size, *family) : seeded_chart(setup.seed, setup.size);
    demo::Transmission t = channel;
    t.picture = trial.sent;
    t.lpm = setup.lpm;
    t.clock_ppm = setup.clock_ppm;
    demo::DemoTransmitter transmitter(t);
    trial.audio_path = dir / ("trial_" + std::to_string(setup.seed) + ".wav");
    write_transmission_wav(trial.audio_path, transmitter);
    trial.timing = line_timing_of(transmitter);
    trial.sample_rate_hz = transmitter.sample_rate_hz();

    const std::vector<float> audio = fax_samples(read_wav_file(trial.audio_path));
    ReferenceInput input;
    input.samples = audio;
    input.sample_rate_hz = trial.sample_rate_hz;
    input.timing = trial.timing;
    input.lines = trial.sent.lines;
    input.width = trial.sent.width;
    // The true black and white are where a mistuned channel moved them.
    input.black_hz = t.black_hz + t.channel.offset_hz;
    input.white_hz = t.white_hz + t.channel.offset_hz;
    trial.reference = reference_receive(input);
    return trial;
}
