#include "platform/host/hosts.hpp"

#include "platform/host/headless_host.hpp"
#include "platform/host/private/script.hpp"
#include "platform/signal/signal_timeline.hpp"
#include "platform/host/window_host.hpp"

std::unique_ptr<Host> make_host(const HostOptions& options, std::string& error) {
    if (!options.headless) {
        return make_window_host(options.scale, !options.no_mouse);
    }
    Script script;
    if (!read_script_file(options.script_path, script, error)) {
        return nullptr;
    }
    set_signal_end_probe(signal_end_since);
    return std::make_unique<HeadlessHost>(std::move(script), options.mouse);
}
