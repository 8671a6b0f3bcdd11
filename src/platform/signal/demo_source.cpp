#include <limits>
#include <optional>

#include "platform/signal/demo_transmitter.hpp"
#include "platform/signal/private/edge_queue.hpp"
#include "platform/signal/signal_source.hpp"
#include "platform/signal/zero_crossing.hpp"

namespace {

// The detector starts listening this long before the timing starts, so that
// its filter has settled by the first edge that counts.
constexpr uint64_t SETTLE_SAMPLES = demo::DEMO_SAMPLE_RATE_HZ / 20;
constexpr size_t RENDER_SAMPLES = 4096;
// An edge between samples i and i + 1 is placed once sample i + 2 is in.
constexpr uint64_t DETECTOR_LOOKAHEAD = 2;

demo::Transmission broadcast_of(const DemoSettings& settings) {
    demo::Transmission broadcast = demo::demo_transmission(settings.lpm, settings.snr_db, settings.clock_ppm);
    broadcast.channel = settings.channel;
    return broadcast;
}

// The transmitter on the air, heard through the zero-crossing detector.
class DemoSource : public SignalSource {
public:
    DemoSource(const DemoSettings& settings, Detector detector)
        : transmitter_(broadcast_of(settings)), block_(RENDER_SAMPLES), kind_(detector) {}

    void set_running(bool running, Ticks now) override {
        running_ = running;
        if (!running) {
            return;
        }
        const uint64_t first = transmitter_.sample_at(now);
        const uint64_t listen_from = first > SETTLE_SAMPLES ? first - SETTLE_SAMPLES : 0;
        // Still listening since a moment ago: carry on; otherwise tune in afresh.
        if (!detector_ || detector_->next_sample < listen_from) {
            detector_ = make_detector(demo::DEMO_SAMPLE_RATE_HZ, listen_from, kind_);
            edges_.restart(now);
        } else {
            edges_.set_delivered_until(now);
        }
    }

    void edges_until(Ticks until, std::vector<Ticks>& out) override {
        if (!running_ || until <= edges_.delivered_until()) {
            return;
        }
        const uint64_t needed = transmitter_.sample_at(until + 1) + DETECTOR_LOOKAHEAD;
        while (detector_->next_sample < needed) {
            const auto count = static_cast<size_t>(std::min<uint64_t>(needed - detector_->next_sample, RENDER_SAMPLES));
            const std::span<float> block(block_.data(), count);
            transmitter_.render(detector_->next_sample, block);
            find_edges(*detector_, block, edges_.found());
        }
        edges_.deliver_until(until, out);
    }

    Ticks available_until() override { return std::numeric_limits<Ticks>::max(); }
    bool live() const override { return false; }
    std::optional<Ticks> signal_end_after(Ticks t) override { return transmitter_.transmission_end_after(t); }

private:
    demo::DemoTransmitter transmitter_;
    std::optional<DetectorState> detector_;
    std::vector<float> block_;
    EdgeQueue edges_;
    bool running_ = false;
    Detector kind_;
};

}  // namespace

std::unique_ptr<SignalSource> make_demo_source(const DemoSettings& settings, Detector detector) {
    return std::make_unique<DemoSource>(settings, detector);
}
