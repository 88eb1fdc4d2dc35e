// Tarnwick: a first-person, point-and-click exploration engine for worlds made
// of still pictures. Runs from a working directory that holds config.json,
// images/ and the world directory; takes no arguments.

#include "engine/startup.hpp"

int main() {
    return tarnwick::run_engine();
}
