#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/geometry.hpp"
#include "picture/picture.hpp"

namespace tarnwick {

// Whether pictures may be read ahead on this machine: not with one core, and
// not when TARNWICK_PREFETCH is "0". `why_not` says which (empty otherwise).
bool read_ahead_allowed(std::string& why_not);

// The size, identity and time of a file as stat gives them: a picture read
// ahead is used only when its file still has the same ones.
struct FileStamp {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_s = 0, mtime_ns = 0;
    bool operator==(const FileStamp& o) const;
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
bool stamp_file(const std::string& path, FileStamp& stamp);

// Which picture a room descriptor shows: a name relative to the world
// directory, or "" for none. Called on the read-ahead thread, on descriptors
// not yet checked.
using PictureChooser = std::function<std::string(const nlohmann::json& descriptor)>;
// The sound files a room descriptor names, relative to the world directory;
// called on the read-ahead thread like the chooser.
using SoundLister = std::function<std::vector<std::string>(const nlohmann::json& descriptor)>;

// Decodes the pictures of the rooms the player can reach next on a thread of
// its own, while the current room is shown, so that a room change finds its
// picture decoded. It never logs and never touches SDL's video functions; a
// picture it could not read is simply not held, and the room change decodes
// (and reports) it as it would have anyway. A decode under way is cancelled
// when its room is no longer wanted and when the ReadAhead ends, so that a
// slow picture next door never holds up the engine's end.
class ReadAhead {
  public:
    // How a picture is decoded: decode_image, except in tests.
    using Decoder =
        std::function<ImageDecode(const std::string& path, Size scale, const DecodeCancel* cancel)>;

    // A room to read ahead: its descriptor's path and, when already known,
    // its picture's path (else the descriptor is read to find it).
    struct Target {
        std::string descriptor;
        std::string picture;
    };

    // `world_dir` is what picture names in descriptors are relative to; every
    // picture is decoded stretched to `scale`.
    ReadAhead(std::string world_dir, Size scale, Decoder decode = {});
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The rooms to read ahead now, nearest first, replacing the earlier ones:
    // work for rooms no longer among them is dropped (a decode under way is
    // cancelled). `held` are picture paths the cache has already; `budget`
    // the bytes that pictures read ahead may take in all. `choose` picks the
    // picture of a descriptor read for a target without one; by default its
    // "image".
    void want(std::vector<Target> targets, std::set<std::string> held, std::size_t budget,
              PictureChooser choose = {});
    // From now on the sounds that `list` finds in the descriptors read for
    // targets are opened and their first samples read once each, after the
    // picture: the room change then finds their files in the system's cache.
    // Nothing is kept; the engine opens them again as it plays them.
    void warm_sounds(SoundLister list);
    // Sound files warmed so far (for tests).
    std::size_t sounds_warmed() const;

    // The picture at `path`, decoded ahead at `scale` from the file as it is
    // on disk now; an empty decode when there is none. Waits for a decode of
    // that very picture under way (it started earlier, so it ends sooner than
    // a decode started now would).
    ImageDecode take(const std::string& path, Size scale);

    const std::string& world_dir() const { return dir_; }
    // Bytes of decoded pictures held ready.
    std::size_t bytes() const;
    // Drops ready pictures, the farthest rooms' first, until at most
    // `budget` bytes are held.
    void trim(std::size_t budget);
    // Waits until nothing is left to do (for tests and benchmarks).
    void wait_idle();

  private:
    struct Ready {
        std::string descriptor;
        std::string picture;
        FileStamp stamp;
        ImageDecode decoded;
        std::size_t rank = 0;  // position among the wanted rooms
    };
    void run();
    std::size_t ready_bytes_locked() const;
    bool wanted_locked(const std::string& descriptor) const;

    const std::string dir_;
    const Size scale_;
    const Decoder decode_;
    const std::size_t picture_bytes_;  // of one picture at scale_

    mutable std::mutex mutex_;
    std::condition_variable work_;  // the worker waits for targets
    std::condition_variable done_;  // take() and wait_idle() wait for the worker
    std::deque<Target> queue_;
    std::vector<std::string> wanted_;  // descriptors, nearest first
    std::set<std::string> held_;
    std::size_t budget_ = 0;
    PictureChooser choose_;
    SoundLister sounds_;
    std::set<std::string> warmed_;
    std::string busy_picture_;     // the picture being decoded now, or ""
    std::string busy_descriptor_;  // the room it is decoded for
    bool busy_ = false;
    // Tells the decode under way to stop; set under the mutex, and cleared
    // there before each decode.
    DecodeCancel cancel_{false};
    std::vector<Ready> ready_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tarnwick
