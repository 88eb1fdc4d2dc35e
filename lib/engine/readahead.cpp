#include "engine/readahead.hpp"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/jsonfile.hpp"
#ifndef __EMSCRIPTEN__
#include "sound/source.hpp"
#endif

namespace tarnwick {

bool read_ahead_allowed(std::string& why_not) {
    why_not.clear();
#ifdef __EMSCRIPTEN__
    // A page's WebAssembly has no threads unless the server sends the
    // headers that allow shared memory; rooms are fetched as they are needed.
    why_not = "not in a browser";
    return false;
#endif
    const char* setting = std::getenv("TARNWICK_PREFETCH");
    if (setting != nullptr && std::string(setting) == "0") {
        why_not = "TARNWICK_PREFETCH is 0";
        return false;
    }
    // The cores this process may run on, which in a container or under
    // taskset can be fewer than the machine has.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    if (cores < 2) {
        why_not = "one core only";
        return false;
    }
    return true;
}

bool FileStamp::operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime_s == o.mtime_s &&
           mtime_ns == o.mtime_ns;
}

bool stamp_file(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    stamp = FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec),
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
    return true;
}

namespace {

// Opens a sound and reads its first samples, as the engine will on entering
// the room; what is read is dropped.
void warm_sound(const std::string& path) {
#ifdef __EMSCRIPTEN__
    // A page reads ahead nothing (see read_ahead_allowed) and has no reader.
    (void)path;
#else
    std::string why;
    auto source = SoundSource::open(path, why);
    if (source) {
        std::vector<float> block(4096 * static_cast<std::size_t>(source->channels()));
        (void)source->read(block.data(), 4096);
    }
#endif
}

}  // namespace

ReadAhead::ReadAhead(std::string world_dir, Size scale, Decoder decode)
    : dir_(std::move(world_dir)),
      scale_(scale),
      decode_(decode ? std::move(decode)
                     : [](const std::string& path, Size to,
                          const DecodeCancel* cancel) { return decode_image(path, to, cancel); }),
      picture_bytes_(static_cast<std::size_t>(std::max(0, scale.w)) *
                     static_cast<std::size_t>(std::max(0, scale.h)) * 4),
      thread_([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
        cancel_ = true;  // a decode under way ends at its next row, before the join
    }
    work_.notify_all();
    thread_.join();
}

void ReadAhead::want(std::vector<Target> targets, std::set<std::string> held, std::size_t budget,
                     PictureChooser choose) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        choose_ = std::move(choose);
        wanted_.clear();
        queue_.clear();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            wanted_.push_back(targets[i].descriptor);
            queue_.push_back(std::move(targets[i]));
        }
        held_ = std::move(held);
        budget_ = budget;
        if (!busy_picture_.empty() && !wanted_locked(busy_descriptor_)) {
            cancel_ = true;  // its room is no longer one move away
        }
        // Pictures of rooms the move left behind go; the others take the
        // rank of their room among the new ones.
        std::vector<Ready> kept;
        for (Ready& r : ready_) {
            const auto at = std::find(wanted_.begin(), wanted_.end(), r.descriptor);
            if (at != wanted_.end() && held_.count(r.picture) == 0) {
                r.rank = static_cast<std::size_t>(at - wanted_.begin());
                kept.push_back(std::move(r));
            }
        }
        ready_ = std::move(kept);
    }
    trim(budget);
    work_.notify_one();
}

void ReadAhead::warm_sounds(SoundLister list) {
    std::lock_guard<std::mutex> lock(mutex_);
    sounds_ = std::move(list);
}

std::size_t ReadAhead::sounds_warmed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return warmed_.size();
}

ImageDecode ReadAhead::take(const std::string& path, Size scale) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (scale.w != scale_.w || scale.h != scale_.h) {
        return {};
    }
    done_.wait(lock, [&] { return busy_picture_ != path; });
    const auto it = std::find_if(ready_.begin(), ready_.end(),
                                 [&](const Ready& r) { return r.picture == path; });
    if (it == ready_.end()) {
        return {};
    }
    Ready found = std::move(*it);
    ready_.erase(it);
    lock.unlock();
    // The file as it is now: a picture replaced or touched since it was read
    // ahead is decoded again.
    FileStamp now;
    if (!stamp_file(path, now) || now != found.stamp) {
        return {};
    }
    return std::move(found.decoded);
}

std::size_t ReadAhead::ready_bytes_locked() const {
    return ready_.size() * picture_bytes_;
}

std::size_t ReadAhead::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_bytes_locked();
}

void ReadAhead::trim(std::size_t budget) {
    std::vector<Ready> dropped;  // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        budget_ = std::min(budget_, budget);
        std::stable_sort(ready_.begin(), ready_.end(),
                         [](const Ready& a, const Ready& b) { return a.rank < b.rank; });
        while (!ready_.empty() && ready_bytes_locked() > budget) {
            dropped.push_back(std::move(ready_.back()));
            ready_.pop_back();
        }
    }
}

void ReadAhead::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

bool ReadAhead::wanted_locked(const std::string& descriptor) const {
    return std::find(wanted_.begin(), wanted_.end(), descriptor) != wanted_.end();
}

void ReadAhead::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) {
            return;
        }
        Target target = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        const PictureChooser choose = choose_;
        const SoundLister list_sounds = sounds_;
        lock.unlock();

        std::string picture = target.picture;
        std::vector<std::string> sounds;
        if (picture.empty()) {
            // A room not entered yet: its descriptor names the picture.
            const JsonRead read = read_json_file(target.descriptor);
            if (read.doc && read.doc->is_object()) {
                if (list_sounds) {
                    sounds = list_sounds(*read.doc);
                }
                if (choose) {
                    const std::string name = choose(*read.doc);
                    if (!name.empty()) {
                        picture = dir_ + "/" + name;
                    }
                } else if (const auto image = read.doc->find("image");
                           image != read.doc->end() && image->is_string()) {
                    picture = dir_ + "/" + image->get<std::string>();
                }
            }
        }

        lock.lock();
        const bool already = std::any_of(ready_.begin(), ready_.end(),
                                         [&](const Ready& r) { return r.picture == picture; });
        const bool go = !stop_ && !picture.empty() && !already && held_.count(picture) == 0 &&
                        wanted_locked(target.descriptor) &&
                        ready_bytes_locked() + picture_bytes_ <= budget_;
        if (go) {
            busy_picture_ = picture;
            busy_descriptor_ = target.descriptor;
            cancel_ = false;
            lock.unlock();
            FileStamp stamp;
            ImageDecode decoded;
            if (stamp_file(picture, stamp)) {
                decoded = decode_(picture, scale_, &cancel_);
            }
            lock.lock();
            // Kept only if the player's moves still make it useful and it
            // still fits.
            if (decoded.image && !stop_ && wanted_locked(target.descriptor) &&
                held_.count(picture) == 0 && ready_bytes_locked() + picture_bytes_ <= budget_) {
                const auto at = std::find(wanted_.begin(), wanted_.end(), target.descriptor);
                ready_.push_back(Ready{target.descriptor, picture, stamp, std::move(decoded),
                                       static_cast<std::size_t>(at - wanted_.begin())});
            }
            busy_picture_.clear();
            busy_descriptor_.clear();
            busy_ = false;
            done_.notify_all();
            lock.unlock();
            // A picture not kept is freed here, outside the lock.
            decoded = ImageDecode{};
            lock.lock();
        } else {
            busy_ = false;
            done_.notify_all();
        }
        // Then the room's sounds, each once, while the room is still wanted.
        busy_ = !sounds.empty();
        for (const std::string& name : sounds) {
            const std::string path = dir_ + "/" + name;
            if (stop_ || !wanted_locked(target.descriptor) || !warmed_.insert(path).second) {
                continue;
            }
            lock.unlock();
            warm_sound(path);
            lock.lock();
        }
        if (busy_) {
            busy_ = false;
            done_.notify_all();
        }
    }
}

}  // namespace tarnwick
