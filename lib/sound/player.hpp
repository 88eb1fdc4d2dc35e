#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/sound.hpp"

// What the run loop asks of sound: the ambience of the room shown, the sounds
// of actions, and the player's volume keys. Nothing happens, and nothing is
// logged, until the world names its first sound: a world without sound keys
// opens no audio device. When the device does not start, one line says so and
// the game plays silently; a sound file that does not load is logged with its
// reason and play goes on. In a page, a sound plays once its file has been
// fetched (the first time it is asked for).

namespace tarnwick {

class SoundPlayer {
  public:
    // `world_dir` is what the descriptors' sound names are relative to.
    SoundPlayer(const nlohmann::json& config, std::string world_dir);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // The ambience the room on screen plays now; called every frame, and
    // cheap when nothing changed. The same file goes on without a break,
    // another fades across.
    void set_ambience(const AmbienceNow& now);
    // Plays a short sound once (nothing for a sound not written).
    void play(const SoundRule& sound);
    // Called every frame: in a page, plays the ambience and the effects
    // whose files were on their way and have arrived. Nothing on a desktop.
    void update();
    // The mute and volume keys (M, - and =, and the keypad's - and +), given
    // as SDL scancodes: the text saying the new setting, or nothing when the
    // key is none of them or the world has no sound.
    std::optional<std::string> key(int scancode);

    // For the authoring preview: the sounds whose files changed on disk since
    // they were read are read again (an effect when it next plays, the
    // ambience at once, from its start). Returns their paths.
    std::vector<std::string> reload_changed();

    // Whether the world has named a sound, and whether the device plays.
    bool in_use() const;
    bool audible() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
