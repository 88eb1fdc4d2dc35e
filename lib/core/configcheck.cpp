/*
 * Validates a parsed config.json against a fixed table of rules and offers typed readers for the
 * sections the engine uses. check_config walks the table in order and returns the first fault as
 * one sentence, built from the rule's path, its expected-value text and a short rendering of the
 * bad value. The readers below it (window_size, navigation_settings and the rest) use at() and
 * get() without checks of their own, so they should only run on a configuration that check_config
 * has accepted. text_size_percent reads an environment string rather than the JSON.
 */
#include "core/configcheck.hpp"

#include <cmath>
#include <functional>
#include <vector>

namespace tarnwick {

namespace {

using json = nlohmann::json;

bool is_integer_in(const json& v, long long lo, long long hi) {
    // An unsigned JSON number is never negative, so a lower bound of zero or below always holds;
    // lo is cast only when it is positive.
    if (v.is_number_unsigned()) {
        const unsigned long long n = v.get<unsigned long long>();
        return n <= static_cast<unsigned long long>(hi) &&
               (lo <= 0 || n >= static_cast<unsigned long long>(lo));
    }
    // Floats such as 2.0 are refused here, so window sizes and distances must be written as
    // integers.
    if (!v.is_number_integer()) {
        return false;
    }
    const long long n = v.get<long long>();
    return n >= lo && n <= hi;
}

bool is_size(const json& v, int max_dimension) {
    // Example: [1024, 9000] with max 8192 fails because 9000 exceeds the bound, and [0, 768] fails
    // because each side must be at least 1.
    return v.is_array() && v.size() == 2 && is_integer_in(v[0], 1, max_dimension) &&
           is_integer_in(v[1], 1, max_dimension);
}

bool is_share(const json& v) {
    if (!v.is_number()) {
        return false;
    }
    const double d = v.get<double>();
    // isfinite shuts out NaN and infinity, which fail neither comparison in a way that would be
    // caught by the range test alone.
    return std::isfinite(d) && d >= 0.0 && d <= 1.0;
}

// A short rendering of a value for an error line.
std::string brief(const json& v) {
    // The replace handler turns invalid UTF-8 in a string into replacement characters instead of
    // throwing, so any value can be rendered.
    std::string text = v.dump(-1, ' ', false, json::error_handler_t::replace);
    constexpr std::size_t kLimit = 60;
    if (text.size() > kLimit) {
        text = text.substr(0, kLimit) + "...";
    }
    return text;
}

// A path with a NUL would open another file than the one named, and one with
// a line break would split the log line that reports it.
bool is_path_text(const json& v) {
    if (!v.is_string()) {
        return false;
    }
    for (const char c : v.get_ref<const std::string&>()) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

bool is_distance(const json& v) {
    return is_integer_in(v, -kMaxPixelDistance, kMaxPixelDistance);
}

struct Rule {
    const char* section;  // nullptr for a top-level key
    const char* key;
    bool required;
    std::function<bool(const json&)> valid;
    const char* expected;
};

// Built once and shared. Order matters: check_config stops at the first failing rule, so an
// earlier key's fault hides later ones.
const std::vector<Rule>& rules() {
    static const std::vector<Rule> table = {
        {"window", "size", true, [](const json& v) { return is_size(v, kMaxWindowDimension); },
         "a pair of positive integers no larger than 8192"},
        {"navigation", "indicator_size", true,
         [](const json& v) { return is_size(v, kMaxIndicatorDimension); },
         "a pair of positive integers no larger than 4096"},
        {"navigation", "edge_margin_width", true, is_share, "a number from 0 to 1"},
        {"navigation", "edge_region_breadth", true, is_share, "a number from 0 to 1"},
        {"navigation", "forward_region_width", true, is_share, "a number from 0 to 1"},
        {"navigation", "indicator_padding", true, is_distance, "an integer"},
        {"gui", "textbox_margin_sides", true, is_distance, "an integer"},
        {"gui", "textbox_margin_bottom", true, is_distance, "an integer"},
        {"gui", "textbox_height", true, is_distance, "an integer"},
        {nullptr, "world", true,
         [](const json& v) { return is_path_text(v) && !v.get_ref<const std::string&>().empty(); },
         "a non-empty text without control characters"},
        {nullptr, "saves", false,
         [](const json& v) { return is_path_text(v) && !v.get_ref<const std::string&>().empty(); },
         "a folder: a non-empty text without control characters"},
        // Any value is accepted for the level: one that is not a level word is
        // replaced by "debug" with a warning line when logging starts.
        {"log", "level", true, [](const json&) { return true; }, "a level word"},
        {"log", "stdout", false, [](const json& v) { return v.is_boolean(); }, "true or false"},
        {"log", "file", true, [](const json& v) { return is_path_text(v) || v.is_null(); },
         "a text without control characters, or null"},
        {"log", "wait_on_critical", false, [](const json& v) { return v.is_boolean(); },
         "true or false"},
        // The whole section may be left out: full volume, not muted.
        {"sound", "volume", false, is_share, "a number from 0 to 1"},
        {"sound", "mute", false, [](const json& v) { return v.is_boolean(); }, "true or false"},
    };
    return table;
}

}  // namespace

std::optional<std::string> check_config(const json& config) {
    if (!config.is_object()) {
        return std::string("the top level must be an object");
    }
    for (const Rule& rule : rules()) {
        const json* holder = &config;
        std::string name = rule.key;
        if (rule.section != nullptr) {
            name = std::string(rule.section) + "." + rule.key;
            const auto section = config.find(rule.section);
            // An optional rule whose section is absent is skipped; this lets the whole "sound"
            // section be left out.
            if (section == config.end() && !rule.required) {
                continue;
            }
            if (section == config.end()) {
                return std::string("the section \"") + rule.section + "\" is missing";
            }
            // A section that exists but is not an object is a fault even when the rule is
            // optional.
            if (!section->is_object()) {
                return std::string("the section \"") + rule.section + "\" must be an object";
            }
            holder = &*section;
        }
        const auto value = holder->find(rule.key);
        if (value == holder->end()) {
            if (rule.required) {
                return name + " is missing";
            }
            continue;
        }
        // Example: a window.size of "big" gives: window.size must be a pair of positive integers
        // no larger than 8192, not "big".
        if (!rule.valid(*value)) {
            return name + " must be " + rule.expected + ", not " + brief(*value);
        }
    }
    return std::nullopt;
}

Size window_size(const json& config) {
    const json& s = config.at("window").at("size");
    return {s[0].get<int>(), s[1].get<int>()};
}

Size indicator_size(const json& config) {
    const json& s = config.at("navigation").at("indicator_size");
    return {s[0].get<int>(), s[1].get<int>()};
}

NavigationSettings navigation_settings(const json& config) {
    const json& n = config.at("navigation");
    return {n.at("edge_margin_width").get<double>(), n.at("edge_region_breadth").get<double>(),
            n.at("forward_region_width").get<double>(), n.at("indicator_padding").get<int>()};
}

SoundSettings sound_settings(const json& config) {
    SoundSettings out;
    const auto section = config.find("sound");
    if (section == config.end()) {
        return out;
    }
    // value() falls back to the default when the key is absent, so a section holding only "mute"
    // keeps full volume.
    out.volume = section->value("volume", out.volume);
    out.mute = section->value("mute", out.mute);
    return out;
}

int text_size_percent(const char* text, std::string& problem) {
    problem.clear();
    if (text == nullptr) {
        return 100;
    }
    int percent = 0;
    const char* p = text;
    // The loop stops reading digits once percent passes 400, so a long digit string cannot
    // overflow. For example, "99999" stops at 9999 with a digit left, and is refused.
    while (*p >= '0' && *p <= '9' && percent <= 400) {
        percent = percent * 10 + (*p - '0');
        ++p;
    }
    // This refuses an empty string, any trailing non-digit such as "120%", and values outside 50
    // to 400. In each case it returns 100.
    if (p == text || *p != '\0' || percent < 50 || percent > 400) {
        problem = std::string("TARNWICK_TEXT_SIZE is \"") + text +
                  "\", not a whole number from 50 to 400 (percent): the text keeps its size";
        return 100;
    }
    return percent;
}

std::string saves_folder(const json& config) {
    const auto saves = config.find("saves");
    // get<std::string> relies on check_config having accepted "saves" as a text.
    return saves != config.end() ? saves->get<std::string>() : std::string(".");
}

GuiSettings gui_settings(const json& config) {
    const json& g = config.at("gui");
    return {g.at("textbox_margin_sides").get<int>(), g.at("textbox_margin_bottom").get<int>(),
            g.at("textbox_height").get<int>()};
}

}  // namespace tarnwick
