#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "output/writer.hpp"

// What an earlier run wrote into an output folder, and from what: a file in
// the folder (rel) that stands as that run left it, and was made from inputs
// that still give the same key, need not be made again. The record is a JSON
// file inside the output folder, read and written through OutputDir like every
// other file there, so it never follows a link the tools did not make. A
// record that is missing, unreadable or not understood is an empty one: then
// everything is made again.

namespace tarnwick::authoring {

class OutputCache {
  public:
    // Reads the record at rel in dir.
    OutputCache(const OutputDir& dir, std::string rel);

    // What an earlier run made for id (a picture, a room) from inputs that gave
    // key: the file it wrote, or the problem it met instead. Empty when there
    // is no such entry, the key differs, or the file is no longer the one
    // written (removed, replaced, edited).
    struct Hit {
        bool found = false;
        std::string file;
        std::string problem;
    };
    Hit find(const std::string& id, const std::string& key) const;

    // Remembers that file was now written for id from inputs giving key (its
    // size and time taken from the folder), or that problem stopped it.
    // Safe to call from several threads.
    void record(const std::string& id, const std::string& key, const std::string& file,
                const std::string& problem = "");

    // What becomes of the entries of earlier runs that this run neither
    // found nor recorded: kept (a run that made only some of the outputs),
    // forgotten, or forgotten with their files removed (when still as
    // written, and not made again under another id).
    enum class Stale { keep, forget, remove };
    // Writes the record.
    WriteStatus save(std::string& error, Stale stale);

  private:
    struct Entry {
        std::string key;
        std::string file;
        std::string problem;
        std::uint64_t size = 0;
        std::int64_t mtime_ns = 0;
    };
    const OutputDir& dir_;
    std::string rel_;
    std::map<std::string, Entry> old_;
    mutable std::map<std::string, Entry> now_;
    mutable std::mutex mutex_;
};

// An identity of the file at path (followed through links, as a reader opens
// it): its size, modification and change times and inode; "" when it cannot be
// read. A file edited in place changes it.
std::string file_identity(const std::string& path);

// The identity of the running program (file_identity of its executable): a
// rebuilt tool may draw differently, so its outputs are made again.
const std::string& program_identity();

// A 64-bit FNV-1a hash of text as 16 hex digits: a short key for long inputs.
std::string hash_hex(const std::string& text);

}  // namespace tarnwick::authoring
