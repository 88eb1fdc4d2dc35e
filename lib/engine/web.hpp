#pragma once

#include <string>

// The engine in a web page (the WebAssembly build only; web.cpp is compiled
// into it alone). The page (web/pre.js) fetches files for it: those of the
// first frame before the engine starts, every other room's when it is first
// entered.

namespace tarnwick {

class App;

namespace web {

// Whether the files of the room `room_file` of the world in `dir` (its
// descriptor, and the picture the descriptor names) are here; the page is
// asked for those that are not, and false is returned until they arrive. A
// file that cannot be had counts as here: the engine then reports it as it
// reports a missing file on the desktop.
bool room_files_ready(const std::string& dir, const std::string& room_file);

// Starts fetching a room's descriptor, then the picture it names, unless
// they are here or on their way; nothing is reported when one cannot be
// had (entering the room asks for it again, and reports it then).
void fetch_ahead(const std::string& descriptor);

// Whether a file of the game has been fetched (or was there from the start).
bool is_here(const std::string& path);
// Starts fetching a file of the game unless it is here or on its way.
void fetch_file(const std::string& path);

// Whether the files the text boxes need (the fonts and ICU's break data)
// have arrived. The page fetches them once the engine and the first frame's
// files are in: the first frame does not wait for them. Files that cannot be
// had count as here, and the engine reports them as it does on the desktop.
bool text_files_ready();

// Puts `text` in the page's live region, which screen readers announce.
void announce(const std::string& text);

// Runs the app's frames on the browser's animation frames, at most 60 a
// second, until it is done. Never returns: the page runs the frames, and the
// stack of the caller stays as it is while it does.
[[noreturn]] void run_frames(App& app);

}  // namespace web
}  // namespace tarnwick
