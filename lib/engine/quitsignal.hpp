#pragma once

// SIGTERM and SIGINT ask the run to end, as closing the window does, so that
// a game that keeps saves writes its last one (a session ending sends
// SIGTERM). SDL turns them into a quit event too, but only while its own
// handlers are installed; this one does not depend on that.

namespace tarnwick {

// Installs the handlers; call once SDL has started (it installs its own).
void install_quit_signal_handlers();
// Whether one of the signals came since the handlers were installed.
bool quit_signal_received();

}  // namespace tarnwick
