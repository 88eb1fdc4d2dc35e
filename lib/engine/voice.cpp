/*
 * Connects to Speech Dispatcher by loading libspeechd at run time and looking up the few functions
 * the engine calls. open() fills an Impl with the library handle, those function pointers and the
 * connection, and say() uses them. When the header is absent at build time, or in the WebAssembly
 * build, open() always fails with a reason and say() does nothing.
 */
#include "engine/voice.hpp"

#if defined(__has_include) && !defined(__EMSCRIPTEN__)
#if __has_include(<speech-dispatcher/libspeechd.h>)
#define TARNWICK_HAS_SPEECHD 1
#endif
#endif

#ifdef TARNWICK_HAS_SPEECHD
#include <dlfcn.h>
#include <speech-dispatcher/libspeechd.h>

#include <cstdlib>
#endif

namespace tarnwick {

#ifdef TARNWICK_HAS_SPEECHD

struct Voice::Impl {
    void* library = nullptr;
    SPDConnection* connection = nullptr;
    decltype(&spd_say) say = nullptr;
    decltype(&spd_cancel) cancel = nullptr;
    decltype(&spd_close) close = nullptr;

    // The library stays loaded for the rest of the run: threads and atexit
    // handlers it may have started must find their code there.
    ~Impl() {
        if (connection != nullptr && close != nullptr) {
            close(connection);
        }
    }
};

std::unique_ptr<Voice> Voice::open(std::string& problem) {
    auto impl = std::make_unique<Impl>();
    // RTLD_NOW resolves every symbol at once, so a broken library fails here and not at the first
    // call.
    impl->library = dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
    if (impl->library == nullptr) {
        const char* why = dlerror();
        problem = std::string("cannot load libspeechd.so.2 (package libspeechd2): ") +
                  (why != nullptr ? why : "not found");
        return nullptr;
    }
    const auto find = [&](const char* name) { return dlsym(impl->library, name); };
    auto open2 = reinterpret_cast<decltype(&spd_open2)>(find("spd_open2"));
    impl->say = reinterpret_cast<decltype(&spd_say)>(find("spd_say"));
    impl->cancel = reinterpret_cast<decltype(&spd_cancel)>(find("spd_cancel"));
    impl->close = reinterpret_cast<decltype(&spd_close)>(find("spd_close"));
    if (open2 == nullptr || impl->say == nullptr || impl->cancel == nullptr ||
        impl->close == nullptr) {
        problem = "libspeechd.so.2 lacks the functions the engine calls";
        return nullptr;
    }
    char* error = nullptr;
    // The 1 asks the library to start the speech service if it is not running; the error text is
    // set only on failure.
    impl->connection = open2("tarnwick", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
    if (impl->connection == nullptr) {
        problem = std::string("cannot reach Speech Dispatcher (package speech-dispatcher): ") +
                  (error != nullptr ? error : "no reason given");
        std::free(error);  // the library allocates it with malloc
        return nullptr;
    }
    // free(nullptr) is harmless, so this holds when no error text was set.
    std::free(error);
    return std::unique_ptr<Voice>(new Voice(std::move(impl)));
}

void Voice::say(const std::string& text) {
    if (text.empty()) {
        return;
    }
    // Cancelling first makes the new text interrupt the old instead of queuing behind it.
    impl_->cancel(impl_->connection);
    impl_->say(impl_->connection, SPD_TEXT, text.c_str());
}

#else

struct Voice::Impl {};

std::unique_ptr<Voice> Voice::open(std::string& problem) {
    problem = "this engine was built without Speech Dispatcher (libspeechd-dev)";
    return nullptr;
}

void Voice::say(const std::string& /*text*/) {}

#endif

Voice::Voice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Voice::~Voice() = default;

}  // namespace tarnwick
