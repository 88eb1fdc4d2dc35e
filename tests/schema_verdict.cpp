// Prints the engine's own verdict on descriptors, for the schema test: reads a
// JSON array of {"kind": "config" | "world" | "room", "doc": ...} on standard
// input and writes a JSON array of the same length, each entry null when the
// engine accepts the document, or the engine's sentence when it refuses it.

#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "configcheck.hpp"
#include "descriptorcheck.hpp"

int main() {
    using nlohmann::json;
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    json out = json::array();
    for (const json& item : json::parse(input)) {
        const std::string kind = item.at("kind").get<std::string>();
        const json& doc = item.at("doc");
        std::optional<std::string> fault;
        if (kind == "config") {
            fault = tarnwick::check_config(doc);
        } else if (kind == "world") {
            fault = tarnwick::check_world_descriptor(doc);
        } else {
            fault = tarnwick::check_room_descriptor(doc);
        }
        out.push_back(fault ? json(*fault) : json(nullptr));
    }
    std::cout << out.dump() << "\n";
    return 0;
}
