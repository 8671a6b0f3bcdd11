/*
 * Makes the host that the options ask for. A window host is made straight away, while a headless
 * one comes after its script has been parsed and every snap target checked against the files in
 * use. A refusal at either step returns nullptr with the reason in error, before the signal probe
 * is set.
 */
#include "platform/host/hosts.hpp"

#include "platform/host/headless_host.hpp"
#include "platform/host/private/script.hpp"
#include "platform/signal/signal_timeline.hpp"
#include "platform/host/window_host.hpp"

namespace {

// A snap must not write over a file the run reads: refused before anything runs.
bool snaps_free(const HostOptions& options, const Script& script, std::string& error) {
    for (const ScriptAction& action : script.actions) {
        if (action.kind != ScriptActionKind::snap) {
            continue;
        }
        const std::string fault = file_in_use(options, "snap", action.path);
        if (!fault.empty()) {
            error = "script line " + std::to_string(action.line) + ": " + fault;
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<Host> make_host(const HostOptions& options, std::string& error) {
    if (!options.headless) {
        return make_window_host(options.scale, !options.no_mouse);
    }
    Script script;
    if (!read_script_file(options.script_path, script, error) || !snaps_free(options, script, error)) {
        return nullptr;
    }
    set_signal_end_probe(signal_end_since);
    // The script is moved in, so the host owns the actions from here on.
    return std::make_unique<HeadlessHost>(std::move(script), options.mouse);
}
