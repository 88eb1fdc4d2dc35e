// The web build's stand-in for the sound layer: a browser page has no
// libsndfile in this build, so a world with sound plays silently there, after
// one line saying so.

#include "core/logger.hpp"
#include "sound/player.hpp"

namespace tarnwick {

struct SoundPlayer::Impl {
    bool used = false;
    void start() {
        if (!used) {
            used = true;
            Logger("Sound").warn("No sound: this build has no sound; the game plays silently");
        }
    }
};

SoundPlayer::SoundPlayer(const nlohmann::json&, std::string) : impl_(std::make_unique<Impl>()) {}
SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::in_use() const {
    return impl_->used;
}

bool SoundPlayer::audible() const {
    return false;
}

void SoundPlayer::set_ambience(const AmbienceNow& now) {
    if (!now.file.empty()) {
        impl_->start();
    }
}

void SoundPlayer::play(const SoundRule& sound) {
    if (sound.written()) {
        impl_->start();
    }
}

std::vector<std::string> SoundPlayer::reload_changed() {
    return {};
}

std::optional<std::string> SoundPlayer::key(int) {
    return std::nullopt;
}

}  // namespace tarnwick
