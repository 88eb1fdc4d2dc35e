#pragma once

#include <memory>
#include <string>

// Self-voicing: texts spoken through Speech Dispatcher, Debian's speech
// stack. The library is looked for when a voice is opened, not linked, so
// the engine starts and plays in silence on a machine without it.

namespace tarnwick {

class Voice {
  public:
    // A connection to the speech service, or nullptr with the reason in
    // `problem` (the library or the service is missing).
    static std::unique_ptr<Voice> open(std::string& problem);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Speaks `text`, cutting off whatever was still being said: the newest
    // text is the one that answers the player.
    void say(const std::string& text);

    struct Impl;

  private:
    explicit Voice(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
