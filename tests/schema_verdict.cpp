// Prints the engine's own verdict on descriptors, for the schema test: reads a
// JSON array of {"kind": "config" | "world" | "room", "doc": ...} on standard
// input and writes a JSON array of the same length, each entry null when the
// engine accepts the document, or the engine's sentence when it refuses it. A
// room may come with "world": the world.json whose declared state it is
// checked against.

#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "core/configcheck.hpp"
#include "core/descriptorcheck.hpp"

namespace {

int run() {
    using nlohmann::json;
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    json out = json::array();
    json items;
    try {
        items = json::parse(input);
    } catch (const json::exception& e) {
        std::cerr << "schema_verdict: " << e.what() << "\n";
        return 2;
    }
    for (const json& item : items) {
        const std::string kind = item.value("kind", "");
        const json& doc = item.contains("doc") ? item["doc"] : item;
        std::optional<std::string> fault;
        if (kind == "config") {
            fault = tarnwick::check_config(doc);
        } else if (kind == "world") {
            fault = tarnwick::check_world_descriptor(doc);
        } else if (item.contains("world")) {
            tarnwick::StateDeclarations names;
            fault = tarnwick::read_state_declarations(item["world"], names);
            if (!fault) {
                fault = tarnwick::check_room_descriptor(doc, names);
            }
        } else {
            fault = tarnwick::check_room_descriptor(doc);
        }
        out.push_back(fault ? json(*fault) : json(nullptr));
    }
    std::cout << out.dump() << "\n";
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        std::cerr << "schema_verdict: " << e.what() << "\n";
        return 2;
    }
}
