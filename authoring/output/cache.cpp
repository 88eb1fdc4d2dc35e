/*
 * Keeps a JSON record, inside the output folder, of what each output was made from, so that a
 * later run can skip any output whose key and file are unchanged. The constructor loads the
 * earlier record into old_. find and record, which may run on several threads, fill now_ under the
 * mutex. save then keeps or drops the old entries according to the Stale choice, may remove stale
 * files, and writes now_ back through OutputDir. The free functions at the end make the pieces of
 * a key: a file's identity, the program's identity and a short hash.
 */
#include "output/cache.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

namespace tarnwick::authoring {

OutputCache::OutputCache(const OutputDir& dir, std::string rel) : dir_(dir), rel_(std::move(rel)) {
    std::string text;
    if (!dir_.read_text(rel_, text)) {
        return;
    }
    // Parsing with exceptions off turns bad text into a discarded value, which is not an object,
    // so a broken record reads as an empty one.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    // Only version 1 with an object of entries is understood; any other shape leaves old_ empty,
    // and everything is made again.
    if (!doc.is_object() || doc.find("version") == doc.end() || doc["version"] != 1 ||
        !doc.contains("entries") || !doc["entries"].is_object()) {
        return;
    }
    // Anyone may have written the record: an entry with a value of another
    // type than this tool writes is not understood, and is left out (it is
    // then neither trusted nor written back).
    for (const auto& [id, e] : doc["entries"].items()) {
        if (!e.is_object()) {
            continue;
        }
        // True when key is absent (out keeps its empty default) or holds a string (copied into
        // out); false only for a value of another type.
        const auto text_at = [&e](const char* key, std::string& out) {
            const auto it = e.find(key);
            if (it == e.end()) {
                return true;
            }
            if (!it->is_string()) {
                return false;
            }
            out = it->get<std::string>();
            return true;
        };
        Entry entry;
        const auto size = e.find("size");
        const auto mtime = e.find("mtime_ns");
        // key must be present, while file and problem may be missing; a negative size fails
        // is_number_unsigned, so an entry such as {"key":"k","size":-1} is skipped.
        if (!e.contains("key") || !text_at("key", entry.key) || !text_at("file", entry.file) ||
            !text_at("problem", entry.problem) ||
            (size != e.end() && !size->is_number_unsigned()) ||
            (mtime != e.end() && !mtime->is_number_integer())) {
            continue;
        }
        entry.size = size != e.end() ? size->get<std::uint64_t>() : 0;
        entry.mtime_ns = mtime != e.end() ? mtime->get<std::int64_t>() : 0;
        old_.emplace(id, std::move(entry));
    }
}

OutputCache::Hit OutputCache::find(const std::string& id, const std::string& key) const {
    Hit hit;
    const auto it = old_.find(id);
    if (it == old_.end() || it->second.key != key) {
        return hit;
    }
    const Entry& e = it->second;
    // A problem entry counts as a hit without looking at the folder; a file entry must still show
    // the recorded size and time, so a file edited, replaced or removed since is made again.
    if (e.problem.empty()) {
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        if (e.file.empty() || !dir_.stamp(e.file, size, mtime) || size != e.size ||
            mtime != e.mtime_ns) {
            return hit;
        }
    }
    hit = {true, e.file, e.problem};
    // Copying the hit into now_ keeps it in the record that save writes; now_ is shared among
    // threads, while old_ is only read after construction.
    const std::lock_guard<std::mutex> lock(mutex_);
    now_[id] = e;
    return hit;
}

void OutputCache::record(const std::string& id, const std::string& key, const std::string& file,
                         const std::string& problem) {
    Entry e{key, file, problem, 0, 0};
    // When the file just written cannot be stamped, nothing is remembered for id, and the next run
    // makes it again.
    if (problem.empty() && !dir_.stamp(file, e.size, e.mtime_ns)) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    now_[id] = std::move(e);
}

WriteStatus OutputCache::save(std::string& error, Stale stale) {
    // emplace lets an entry this run found or recorded win over the earlier one with the same id;
    // save takes no lock, so it must not run alongside find or record.
    if (stale == Stale::keep) {
        for (const auto& [id, e] : old_) {
            now_.emplace(id, e);
        }
    }
    nlohmann::json entries = nlohmann::json::object();
    std::set<std::string> kept;
    for (const auto& [id, e] : now_) {
        nlohmann::json j = {{"key", e.key}};
        if (e.problem.empty()) {
            j["file"] = e.file;
            j["size"] = e.size;
            j["mtime_ns"] = e.mtime_ns;
            // Every file still named by an entry goes into kept, so a file made again under
            // another id is not removed as stale.
            kept.insert(e.file);
        } else {
            j["problem"] = e.problem;
        }
        entries[id] = std::move(j);
    }
    if (stale == Stale::remove) {
        for (const auto& [id, e] : old_) {
            std::uint64_t size = 0;
            std::int64_t mtime = 0;
            // Only a file still as this tool wrote it, and not made again.
            if (!e.file.empty() && kept.count(e.file) == 0 && dir_.stamp(e.file, size, mtime) &&
                size == e.size && mtime == e.mtime_ns) {
                dir_.remove(e.file);
            }
        }
    }
    const nlohmann::json doc = {{"version", 1}, {"entries", std::move(entries)}};
    // A name or problem that is not UTF-8 is stored with replacement
    // characters: it then matches nothing, and is made again.
    return dir_.write_text(
        rel_, doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", error);
}

std::string file_identity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return "";
    }
    char buffer[160];
    // stat follows links; the fields are joined by colons, with the times written as
    // seconds.nanoseconds, so a 1200-byte file gives a string that begins "1200:".
    std::snprintf(
        buffer, sizeof buffer, "%llu:%lld.%09ld:%lld.%09ld:%llu:%llu",
        static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
        st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec,
        static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    return buffer;
}

const std::string& program_identity() {
    // Computed once, on the first call (C++ runs such an initialization once even with several
    // threads); "" when the executable cannot be read, and then "" for the whole run.
    static const std::string id = file_identity("/proc/self/exe");
    return id;
}

std::string hash_hex(const std::string& text) {
    // Starts from the FNV-1a offset basis and, for each byte, xors it in and then multiplies by
    // the FNV prime, wrapping modulo 2^64; an empty text leaves the basis as it is.
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
    return buffer;
}

}  // namespace tarnwick::authoring
