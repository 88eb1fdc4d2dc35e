// Playing without a mouse: the keys, the fingers, the labels and the overlays
// they show. The rules are core/input.hpp's and the click rules of
// core/interaction.hpp; this file turns SDL's events into calls of them.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/input.hpp"
#include "engine/app.hpp"
#ifdef __EMSCRIPTEN__
#include "engine/web.hpp"
#endif

namespace tarnwick {

namespace {

// How long the key hint and the revealed indicators stay, in seconds.
constexpr double kHintSeconds = 8.0;
constexpr double kRevealSeconds = 3.0;

// Shown the first time a player uses one of the keys below.
const char* const kKeyHint =
    "Arrows, W (forward), S (back): go \u2022 Tab: next thing \u2022 Enter: look \u2022 "
    "Backspace: use \u2022 Page Up/Down: scroll the text";

}  // namespace

void App::start_input() {
    // A world made for phones can ask for it; a player can too.
    if (world.vars != nullptr && world.vars->is_object()) {
        const auto it = world.vars->find("one_tap_acts");
        one_tap_acts = it != world.vars->end() && it->is_boolean() && it->get<bool>();
    }
    const char* env = std::getenv("TARNWICK_ONE_TAP");
    if (env != nullptr && std::string(env) == "1") {
        one_tap_acts = true;
    }
#ifdef __EMSCRIPTEN__
    // A page always fills its live region: screen readers decide whether to speak.
    speak = [](const std::string& text) { web::announce(text); };
#else
    const char* voice = std::getenv("TARNWICK_SPEECH");
    if (voice != nullptr && std::string(voice) == "1") {
        std::string problem;
        voice_ = Voice::open(problem);
        if (voice_) {
            log.info("Self-voicing through Speech Dispatcher.");
            speak = [v = voice_.get()](const std::string& text) { v->say(text); };
        } else {
            log.warn("Self-voicing (TARNWICK_SPEECH=1) is off: " + problem);
        }
    }
#endif
}

void App::announce(const std::string& text) {
    if (speak && !text.empty()) {
        speak(text);
    }
}

std::string App::spoken(const TapTarget& target) const {
    if (const auto* record = std::get_if<ActionRecord>(&target)) {
        if (const std::string* label = label_of(**record)) {
            return *label;
        }
        const RecordRule* rule = world.record_rule(*record);
        const KindSet k = rule != nullptr ? kinds_of(*rule, world.state) : kinds_of(**record);
        std::string out;
        for (const auto& [has, word] :
             {std::pair<bool, const char*>{k.look, "look"}, {k.use, "use"}, {k.go, "go"}}) {
            if (has) {
                out += out.empty() ? word : std::string(", ") + word;
            }
        }
        return "something to " + out;
    }
    if (const auto* region = std::get_if<Nav>(&target)) {
        const Room* room = world.room.get();
        std::string label = room != nullptr && room->vars != nullptr
                                ? region_label((*room->vars)["exits"], *region)
                                : "";
        if (!label.empty()) {
            return label;
        }
        return *region == Nav::double_ ? "forward or back"
                                       : std::string("exit ") + nav_name(*region);
    }
    return "";
}

bool App::handle_input_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
            on_key(event.key);
            return true;
        case SDL_MOUSEMOTION:
            // The player took the mouse again: its pointer shows what it rests on.
            if (event.motion.which != SDL_TOUCH_MOUSEID) {
                focus_.reset();
                strip_focus_.reset();
            }
            return false;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            on_finger(event.tfinger);
            return true;
        default:
            return false;
    }
}

void App::on_key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    const bool repeat = key.repeat != 0;
    const auto used = [&] {
        if (!hint_shown_) {
            hint_shown_ = true;
            hint_until_ = gui.elapsed() + kHintSeconds;
            log.debug("KEY HINT SHOWN");
            announce(kKeyHint);
        }
    };
    switch (code) {
        case SDLK_LEFT:
        case SDLK_RIGHT:
        case SDLK_UP:
        case SDLK_DOWN:
        case SDLK_w:
        case SDLK_s: {
            if (repeat) {
                return;
            }
            used();
            const Nav way = code == SDLK_LEFT    ? Nav::left
                            : code == SDLK_RIGHT ? Nav::right
                            : code == SDLK_UP    ? Nav::up
                            : code == SDLK_DOWN  ? Nav::down
                            : code == SDLK_w     ? Nav::forward
                                                 : Nav::backward;
            key_exit(way);
            return;
        }
        case SDLK_TAB: {
            used();
            const Room* room = world.room.get();
            if (room == nullptr || room->vars == nullptr) {
                return;
            }
            const bool backward = (key.keysym.mod & KMOD_SHIFT) != 0;
            if (strip_open_ && !held_ && !strip_.items.empty()) {
                // The open strip takes the focus through the items carried,
                // in the strip's order, as it takes the pointer.
                const std::size_t n = strip_.items.size();
                strip_focus_ = !strip_focus_ || *strip_focus_ >= n
                                   ? (backward ? n - 1 : 0)
                                   : (*strip_focus_ + (backward ? n - 1 : 1)) % n;
                const std::uint16_t item = strip_.items[*strip_focus_];
                log.debug("KEY FOCUS: item " + world.names->items[item]);
                announce(world.names->item_info[item].name);
                return;
            }
            strip_focus_.reset();
            const auto current = focus_room_ == room->vars ? focus_ : std::nullopt;
            focus_ = step_focus(focus_zones(*room), win_, current, backward);
            focus_room_ = room->vars;
            if (focus_) {
                log.debug("KEY FOCUS: actions[" + std::to_string(*focus_) + "]");
                if (const Zone* zone = zone_with_index(focus_zones(*room), *focus_)) {
                    announce(spoken(TapTarget{zone->record}));
                }
            }
            return;
        }
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_BACKSPACE:
        case SDLK_APPLICATION: {
            if (repeat) {
                return;
            }
            used();
            const int button = code == SDLK_RETURN || code == SDLK_KP_ENTER ? 1 : 3;
            const Room* room = world.room.get();
            const Zone* zone = room != nullptr && focus_ && focus_room_ == room->vars
                                   ? zone_with_index(focus_zones(*room), *focus_)
                                   : nullptr;
            log.debug(button == 1 ? "KEY FIRST BUTTON" : "KEY SECOND BUTTON");
            if (key_on_strip(button, zone)) {
                return;
            }
            if (zone == nullptr) {
                // Nothing focused: as a click on nothing, it closes the text box.
                act_as_click(TapTarget{}, button);
                return;
            }
            act_as_click(TapTarget{zone->record}, button);
            return;
        }
        case SDLK_PAGEUP:
        case SDLK_PAGEDOWN:
        case SDLK_HOME:
        case SDLK_END:
            if (!page_keys_scroll) {
                return;
            }
            used();
            if (text_dialog != nullptr) {
                const int pages = code == SDLK_PAGEUP     ? 1
                                  : code == SDLK_PAGEDOWN ? -1
                                  : code == SDLK_HOME     ? 1000000
                                                          : -1000000;
                text_dialog->scroll_pages(pages);
            }
            return;
        default:
            return;
    }
}

bool App::key_on_strip(int button, const Zone* zone) {
    const bool on_slot =
        strip_open_ && !held_ && strip_focus_ && *strip_focus_ < strip_.items.size();
    if (!on_slot && !held_) {
        return false;
    }
    // As a click there: on the focused item (look, or take it in hand), or,
    // with an item in hand, on the focused zone (use it there; the second
    // button puts it back).
    hover_ = on_slot ? StripHit{StripHit::On::slot, *strip_focus_} : StripHit{};
    pressed_on_strip_ = hover_;
    item_target_ = on_slot || zone == nullptr ? nullptr : zone->record;
    pressed_item_target_ = item_target_;
    strip_focus_.reset();
    focus_.reset();
    release_on_strip(button);
    return true;
}

void App::key_exit(Nav way) {
    const Room* room = world.room.get();
    if (room == nullptr || room->vars == nullptr) {
        return;
    }
    // The key is a click in the region that offers the exit; a room without
    // the exit has no such region, and the key does nothing.
    const auto click = click_for_exit(way, room->exits);
    if (!click) {
        return;
    }
    log.debug(std::string("KEY EXIT: ") + nav_name(way));
    act_as_click(TapTarget{click->region}, click->button);
}

void App::act_as_click(const TapTarget& target, int button) {
    Cursor at;
    at.last_click = target;
    KindSet kinds;
    if (const auto* record = std::get_if<ActionRecord>(&target)) {
        at.action = *record;
        const RecordRule* rule = world.record_rule(*record);
        kinds = rule != nullptr ? kinds_of(*rule, world.state) : kinds_of(**record);
    } else if (const auto* nav = std::get_if<Nav>(&target)) {
        at.nav = *nav;
    }
    const ReleaseOutcome out = decide_release(button, at, kinds);
    if (!out.debug_line.empty()) {
        log.debug(out.debug_line);
    }
    // Whatever it does, the focus and the preview were about the room as it
    // was: an action can change the state, and with it the zones.
    focus_.reset();
    taps_ = {};
    if (out.kind) {
        do_action_on(at.action, *out.kind);
    }
    if (out.direction) {
        go_through(*out.direction);
        return;
    }
    if (out.close_box) {
        close_text_box();
    }
}

Point App::finger_point(float x, float y) const {
    // SDL gives a finger's position as shares of the window.
    const auto to_px = [](float share, int extent) {
        const double v = std::floor(static_cast<double>(share) * extent);
        return static_cast<int>(std::clamp(v, 0.0, std::max(0.0, extent - 1.0)));
    };
    return {to_px(x, win_.w), to_px(y, win_.h)};
}

void App::on_finger(const SDL_TouchFingerEvent& finger) {
    const Point at = finger_point(finger.x, finger.y);
    if (finger.type == SDL_FINGERDOWN) {
        if (!touch_seen_) {
            touch_seen_ = true;
            log.debug("TOUCH CONTROL SHOWN");
        }
        if (touch_) {
            return;  // one finger plays; a second one is ignored
        }
        Touch t;
        t.finger = finger.fingerId;
        t.down_at = at;
        t.last = at;
        t.down_ms = finger.timestamp;
        if (text_dialog != nullptr) {
            const Rect r = text_dialog->rect();
            t.on_text = at.x >= r.x && at.y >= r.y && at.x - r.x < r.w && at.y - r.y < r.h;
        }
        touch_ = t;
        return;
    }
    if (!touch_ || touch_->finger != finger.fingerId) {
        return;
    }
    if (finger.type == SDL_FINGERMOTION) {
        const int slop = tap_slop(win_);
        if (std::abs(at.x - touch_->down_at.x) > slop ||
            std::abs(at.y - touch_->down_at.y) > slop) {
            touch_->dragging = true;
        }
        if (touch_->dragging && touch_->on_text && text_dialog != nullptr) {
            // The text follows the finger: dragging up shows what lies below.
            text_dialog->scroll_pixels(at.y - touch_->last.y);
        }
        touch_->last = at;
        return;
    }
    const Touch t = *touch_;
    touch_.reset();
    if (t.dragging) {
        return;
    }
    finger_up(t.down_at, finger.timestamp - t.down_ms >= kLongPressMs);
}

void App::finger_up(Point at, bool long_press) {
    const Rect control = reveal_control();
    if (control.w > 0 && at.x >= control.x && at.y >= control.y && at.x - control.x < control.w &&
        at.y - control.y < control.h) {
        reveal_until_ = gui.elapsed() + kRevealSeconds;
        log.debug("TOUCH REVEAL");
        return;
    }
    if (tap_on_strip(at, long_press)) {
        return;
    }
    const Room* room = world.room.get();
    if (room == nullptr || room->vars == nullptr) {
        return;
    }
    if (tap_room_ != room->vars) {
        taps_ = {};
        tap_room_ = room->vars;
    }
    // Judged where the finger landed, in this room as it is now.
    const TapTarget landed = target_at(room->zones, nav_bounds_, room->exits, at);
    const TapOutcome out =
        long_press ? decide_long_press(taps_, landed) : decide_tap(taps_, landed, one_tap_acts);
    switch (out.does) {
        case TapOutcome::Does::nothing:
            log.debug("TAP ON NOTHING");
            close_text_box();
            return;
        case TapOutcome::Does::preview:
            log.debug("TAP PREVIEW");
            focus_.reset();
            announce(spoken(out.target));
            return;
        case TapOutcome::Does::act:
            log.debug(out.button == 1 ? "TAP ACT" : "LONG PRESS ACT");
            act_as_click(out.target, out.button);
            return;
    }
}

bool App::tap_on_strip(Point at, bool long_press) {
    if (!has_strip()) {
        return false;
    }
    const StripHit hit = strip_hit(strip_, at);
    if (hit.on == StripHit::On::nothing && !held_) {
        return false;
    }
    // The strip is no target in the picture: a tap there is a click there at
    // once (a long press the right button), judged where the finger landed,
    // and so is a tap with an item in hand, which uses it where it lands.
    hover_ = hit;
    pressed_on_strip_ = hit;
    item_target_ = nullptr;
    const Room* room = world.room.get();
    if (held_ && hit.on == StripHit::On::nothing && room != nullptr) {
        const ZoneScan scan = scan_zones(room->item_zones, at);
        item_target_ = scan.outcome == ScanOutcome::claimed ? scan.record : nullptr;
    }
    pressed_item_target_ = item_target_;
    log.debug(long_press ? "LONG PRESS ON THE STRIP" : "TAP ON THE STRIP");
    taps_ = {};
    release_on_strip(long_press ? 3 : 1);
    return true;
}

bool App::revealing() const {
    return gui.elapsed() < reveal_until_;
}

Rect App::reveal_control() const {
    if (!touch_seen_) {
        return {};
    }
    const Size icon = indicator_size(config);
    const int pad = nav_settings_.indicator_padding;
    return {win_.w - icon.w - pad, pad, icon.w, icon.h};
}

const Image* App::label_image(const std::string& text, int max_width) {
    auto& slot = labels_[text];
    if (!slot) {
        SurfacePtr s = ui::render_label(text, std::max(1, max_width), gui);
        if (!s) {
            return nullptr;
        }
        slot = std::make_unique<Image>(std::move(s));
    }
    return slot.get();
}

void App::add_label(const std::string& text) {
    if (text.empty() || indicator_image_ == nullptr) {
        return;
    }
    const Image* label = label_image(text, win_.w / 2);
    if (label == nullptr) {
        return;
    }
    // Under the indicator, or over it when there is no room below; kept in
    // the window.
    const int pad = nav_settings_.indicator_padding;
    int x = indicator_at_.x + indicator_image_->width() / 2 - label->width() / 2;
    int y = indicator_at_.y + indicator_image_->height() + pad / 2;
    if (y + label->height() > win_.h) {
        y = indicator_at_.y - label->height() - pad / 2;
    }
    x = std::max(0, std::min(x, win_.w - label->width()));
    y = std::max(0, std::min(y, win_.h - label->height()));
    overlays_.emplace_back(label, Point{x, y});
}

void App::demarc_access(bool on_zone) {
    overlays_.clear();
    overlays_under_ = 0;
    const Room* room = world.room.get();
    if (room == nullptr || room->vars == nullptr) {
        return;
    }
    const nlohmann::json& exits = (*room->vars)["exits"];
    if (announced_room_ != room->vars && speak) {
        // A room entered: where its exits lead, for a player who cannot see
        // them; the first time, the world's name before.
        std::string said;
        if (announced_room_ == nullptr && world.vars != nullptr) {
            said = (*world.vars)["name"].get<std::string>() + ". ";
        }
        for (const Nav way :
             {Nav::forward, Nav::left, Nav::right, Nav::up, Nav::down, Nav::backward}) {
            const auto it = exits.find(nav_name(way));
            if (it == exits.end() || !click_for_exit(way, room->exits)) {
                continue;  // not there in the current state
            }
            const std::string* label = label_of(*it);
            said += (label != nullptr ? *label : std::string("exit ") + nav_name(way)) + ". ";
        }
        announce(said);
        announced_room_ = room->vars;
    }
    const bool pointer_busy = held_ || hover_.on != StripHit::On::nothing;
    // The keyboard's focus, else the finger's preview, takes the frame's one
    // indicator from the pointer, and shows exactly what hovering there would.
    const Zone* shown_zone = nullptr;
    std::optional<Nav> shown_region;
    if (focus_ && focus_room_ == room->vars && !pointer_busy) {
        shown_zone = zone_with_index(room->zones, *focus_);
        if (shown_zone == nullptr) {
            focus_.reset();  // the zone went with a change of state
        }
    } else if (tap_room_ == room->vars && !pointer_busy) {
        if (const auto* record = std::get_if<ActionRecord>(&taps_.previewed)) {
            for (const Zone& zone : room->zones) {
                if (zone.icon != nullptr && zone.record == *record) {
                    shown_zone = &zone;
                }
            }
        } else if (const auto* region = std::get_if<Nav>(&taps_.previewed)) {
            // Shown while the room still offers that region.
            const ExitSet& e = room->exits;
            const bool there = *region == Nav::left       ? e.left
                               : *region == Nav::right    ? e.right
                               : *region == Nav::up       ? e.up
                               : *region == Nav::down     ? e.down
                               : *region == Nav::forward  ? e.forward && !e.backward
                               : *region == Nav::backward ? e.backward && !e.forward
                                                          : e.forward && e.backward;
            if (there) {
                shown_region = *region;
            }
        }
    }
    if (shown_zone != nullptr) {
        const Image* icon = images.at(shown_zone->icon);
        indicator_image_ = icon;
        indicator_at_ = icon_position(*shown_zone, icon->size());
        if (const std::string* label = label_of(*shown_zone->record)) {
            add_label(*label);
        }
    } else if (shown_region) {
        const Image* image = images.at(nav_image(*shown_region));
        indicator_image_ = image;
        indicator_at_ = nav_indicator_position(*shown_region, win_, nav_settings_.indicator_padding,
                                               image->size());
        add_label(region_label(exits, *shown_region));
    } else if (hover_.on == StripHit::On::slot && !held_ && hover_.slot < strip_.items.size()) {
        add_label(world.names->item_info[strip_.items[hover_.slot]].label);
    } else if (on_zone && cursor.action != nullptr) {
        if (const std::string* label = label_of(*cursor.action)) {
            add_label(*label);
        }
    } else if (cursor.nav && !pointer_busy) {
        add_label(region_label(exits, *cursor.nav));
    }

    // The label goes over the indicator; what follows goes under it, so that
    // the thing the player is on always shows whole.
    const std::size_t labels = overlays_.size();
    const double now = gui.elapsed();
    if (revealing()) {
        for (const std::size_t i : reading_order(room->zones, win_)) {
            const Image* icon = images.at(room->zones[i].icon);
            overlays_.emplace_back(icon, icon_position(room->zones[i], icon->size()));
        }
        const ExitSet& e = room->exits;
        const auto region = [&](bool there, Nav nav) {
            if (there) {
                const Image* image = images.at(nav_image(nav));
                overlays_.emplace_back(
                    image, nav_indicator_position(nav, win_, nav_settings_.indicator_padding,
                                                  image->size()));
            }
        };
        region(e.left, Nav::left);
        region(e.right, Nav::right);
        region(e.up, Nav::up);
        region(e.down, Nav::down);
        region(e.forward || e.backward, e.forward && e.backward ? Nav::double_
                                        : e.forward             ? Nav::forward
                                                                : Nav::backward);
    }
    if (now < hint_until_) {
        if (const Image* hint =
                label_image(kKeyHint, win_.w - 2 * nav_settings_.indicator_padding)) {
            overlays_.emplace_back(
                hint, Point{std::max(0, (win_.w - hint->width()) / 2),
                            std::max(0, win_.h / 2 - hint->height() / 2 - win_.h / 4)});
        }
    }
    const Rect control = reveal_control();
    if (control.w > 0) {
        if (!reveal_image_) {
            SurfacePtr s = ui::render_reveal_control(Size{control.w, control.h}, images.at("look"));
            if (s) {
                reveal_image_ = std::make_unique<Image>(std::move(s));
            }
        }
        if (reveal_image_) {
            overlays_.emplace_back(reveal_image_.get(), Point{control.x, control.y});
        }
    }
    std::rotate(overlays_.begin(), overlays_.begin() + static_cast<std::ptrdiff_t>(labels),
                overlays_.end());
    overlays_under_ = overlays_.size() - labels;
}

}  // namespace tarnwick
