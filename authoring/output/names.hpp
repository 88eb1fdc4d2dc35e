#pragma once

#include <map>
#include <string>
#include <vector>

// The names the views give their output files, one for each room.

namespace tarnwick::authoring {

// How output_names() spells a room's file.
enum class NameStyle {
    // Any character but controls: the names of room sheets, shown and linked
    // by a web page that encodes them.
    readable,
    // Letters, digits, non-ASCII letters and - . _ ~ + , = @ only: the names
    // that a Graphviz drawing refers to as they stand.
    plain,
};

// A relative file name inside the output folder for each room key (the room's
// file name as the engine opens it, relative to the world directory), ending
// in extension (".png"): the room's path inside the world, with a leading "/"
// dropped (the engine joins such a name to the world directory too), each
// ".." made "_up", characters the style does not take made "_", and ".json"
// replaced by the extension. Two rooms never get one name, nor a name that is
// the folder of another's: the later key (in sorted order) of a clash, also
// when the names differ only in letter case, is flattened into one name and
// numbered ("a_b-2.png").
std::map<std::string, std::string> output_names(const std::vector<std::string>& keys,
                                                const std::string& extension, NameStyle style);

}  // namespace tarnwick::authoring
