#include "engine/app.hpp"

#include "core/configcheck.hpp"
#include "core/dissolve.hpp"
#include "core/interaction.hpp"
#include "engine/quitsignal.hpp"
#include "engine/saves.hpp"
#include "text/textlayout.hpp"
#ifdef __EMSCRIPTEN__
#include "engine/web.hpp"
#endif

namespace tarnwick {

namespace {

// The most of a text that the debug line of a look or use quotes.
constexpr std::size_t kLoggedTextBytes = 2000;

bool window_event_loses_contents(Uint8 what) {
    switch (what) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return true;
        default:
            return false;
    }
}

}  // namespace

void report_font(const ui::UiLayer& gui, const Logger& log) {
    if (!gui.font_error().empty()) {
        log.error("Text boxes will show no text: " + gui.font_error());
    } else if (gui.font() != nullptr && !gui.font()->fallback_problem().empty()) {
        log.warn("Characters the text box font lacks will not be drawn: " +
                 gui.font()->fallback_problem());
    }
}

App::App(SDL_Window* window, const nlohmann::json& config, const ImageMap& images, World& world,
         ui::UiLayer& gui)
    : window(window),
      screen(SDL_GetWindowSurface(window)),
      config(config),
      images(images),
      world(world),
      gui(gui),
      sound(config, world.dir),
      win_(window_size(config)),
      nav_settings_(navigation_settings(config)),
      nav_bounds_(nav_bounds(win_, nav_settings_)) {
    take_key_snapshot();
    start_input();
}

void App::take_key_snapshot() {
    // SDL's own array changes under us as events are pumped: keep a copy.
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    keys.assign(state, state + count);
}

bool App::escape_held() const {
    return SDL_SCANCODE_ESCAPE < keys.size() && keys[SDL_SCANCODE_ESCAPE] != 0;
}

void App::main_loop() {
    log.info("Entering main loop.");
#ifdef __EMSCRIPTEN__
    web::run_frames(*this);
#else
    while (!done) {
        frame();
        // SIGTERM ends the run as closing the window does.
        done = done || quit_signal_received();
    }
#endif
}

void App::frame() {
#ifdef __EMSCRIPTEN__
    // In a web page a room's files may still be on their way: the room is
    // entered once they are here, and until then the player's clicks wait, as
    // they queue on the desktop while a room loads.
    if (world.waiting_for) {
        const std::string next = *world.waiting_for;
        world.change_room(next);
    }
    if (!world.waiting_for) {
        event_loop();
    }
    // The fonts come after the first frame's files: the text boxes get
    // theirs once they are here.
    if (gui.font_pending() && web::text_files_ready() && gui.open_font()) {
        report_font(gui, log);
    }
#else
    event_loop();
#endif
    follow_room();
    if (saves != nullptr) {
        saves->after_events(*this);
    }
    render();
    const double delta = clock.tick(fps) / 1000.0;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    cursor.update({x, y});
    gui.update(delta);
    for (const std::string& warning : gui.take_warnings()) {
        log.warn(warning);
    }
}

void App::follow_room() {
    const Room* room = world.room.get();
    if (room == nullptr || room->rules == nullptr) {
        return;
    }
    // The ambience follows the room and the state, as the picture does:
    // chosen again when either changed, not on every frame.
    if (room != room_seen_ || world.state != state_seen_) {
        sound.set_ambience(ambience_in(room->rules->ambience, world.state));
        state_seen_ = world.state;
    }
    sound.update();
    if (room != room_seen_ && room_seen_ != nullptr) {
        int world_length = 0;
        if (world.vars != nullptr) {
            (void)read_world_dissolve(*world.vars, world_length);
        }
        const int length = dissolve_length(room->rules->dissolve, world_length);
        if (length > 0) {
            // What the window shows now, on its surface as it is now (SDL
            // replaces it when the window changes).
            screen = SDL_GetWindowSurface(window);
            dissolve_.start(screen, length, SDL_GetTicks());
        } else {
            dissolve_.finish();
        }
    }
    room_seen_ = room;
}

void App::event_loop() {
    // Everything pending now is one batch; events that arrive while it is
    // handled wait for the next frame.
    SDL_PumpEvents();
    std::vector<SDL_Event> batch;
    SDL_Event chunk[64];
    int got = 0;
    while ((got = SDL_PeepEvents(chunk, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        batch.insert(batch.end(), chunk, chunk + got);
    }
    for (const SDL_Event& event : batch) {
        handle_event(event);
    }
}

void App::handle_event(const SDL_Event& event) {
    // A window shown again, uncovered or resized has lost what the previous
    // frames presented: the next frame presents everything.
    if (event.type == SDL_WINDOWEVENT && window_event_loses_contents(event.window.event)) {
        request_full_redraw();
    }
    const bool button_down = event.type == SDL_MOUSEBUTTONDOWN;
    const bool button_up = event.type == SDL_MOUSEBUTTONUP;
    const int button = (button_down || button_up) ? event.button.button : 0;
#ifdef __EMSCRIPTEN__
    // A web page cannot close itself: Escape ending the engine would leave a
    // picture that no longer answers. In a page it does nothing; closing the
    // tab ends the engine.
    const bool quit = event.type == SDL_QUIT;
#else
    const bool quit = event.type == SDL_QUIT || escape_held();
#endif
    // A click during a dissolve ends it at once, and then acts.
    if ((button_down || button_up) && dissolve_.active()) {
        dissolve_.finish();
        request_full_redraw();
    }
    // SDL also reports a finger as a mouse: the finger's own events act
    // (handle_input_event), so those buttons are no clicks.
    const bool from_finger = (button_down || button_up) && event.button.which == SDL_TOUCH_MOUSEID;
    bool menu_took = false;
    if (quit) {
        done = true;
    } else if (from_finger) {
        // handled as a finger below
    } else if (saves != nullptr && saves->handle_event(event, *this)) {
        // The game menu's key, or a click while it is open: nothing else's.
        menu_took = true;
    } else if (button_down && (button == SDL_BUTTON_LEFT || button == SDL_BUTTON_RIGHT)) {
        press(button == SDL_BUTTON_LEFT ? 1 : 3);
    } else if (button_up && button == SDL_BUTTON_LEFT) {
        release(1);
    } else if (button_up && button == SDL_BUTTON_RIGHT) {
        release(3);
    } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        take_key_snapshot();
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
            event.key.keysym.scancode == SDL_SCANCODE_I && has_strip()) {
            toggle_strip();
        }
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            if (const auto setting = sound.key(event.key.keysym.scancode)) {
                show_text(*setting);
            }
        }
    }
    if (!quit && !menu_took) {
        handle_input_event(event);
    }
    gui.process_event(event);
}

void App::press(int button) {
    remember_press(cursor);
    if (hover_.on != StripHit::On::nothing) {
        pressed_on_strip_ = hover_;
    } else {
        pressed_on_strip_.reset();
    }
    pressed_item_target_ = item_target_;
    log.debug(button == 1 ? "LEFT MOUSE BUTTON DOWN" : "RIGHT MOUSE BUTTON DOWN");
}

void App::release(int button) {
    if (release_on_strip(button)) {
        return;
    }
    // The kinds the record offers now: an action earlier in this batch may
    // have changed the state since the frame recorded it.
    KindSet kinds;
    if (cursor.action != nullptr) {
        const RecordRule* rule = world.record_rule(cursor.action);
        kinds = rule != nullptr ? kinds_of(*rule, world.state) : kinds_of(*cursor.action);
    }
    const ReleaseOutcome out = decide_release(button, cursor, kinds);
    if (!out.debug_line.empty()) {
        log.debug(out.debug_line);
    }
    if (out.kind) {
        do_action(*out.kind);
    }
    if (out.direction) {
        go_through(*out.direction);
        return;
    }
    if (out.close_box) {
        close_text_box();
    }
}

void App::go_through(Nav direction) {
    const std::string way = nav_name(direction);
    const ExitIn exit = world.exit_now(way);
    if (exit.is == ExitIn::Is::open && exit.sound != nullptr) {
        sound.play(*exit.sound);
    }
    if (exit.is == ExitIn::Is::closed) {
        // The exit is there but its condition fails: its "else" text
        // answers the click, and stays open.
        log.debug("CLOSED EXIT TEXT: " + clip_for_log(*exit.otherwise, kLoggedTextBytes));
        show_text(*exit.otherwise);
        return;
    }
    world.navigate(way);
    close_text_box();
}

void App::show_text(const std::string& text) {
    close_text_box();
    text_dialog = gui.create_text_box(text, textbox_rect(win_, gui_settings(config)));
    announce(text);
    if (!text_dialog->warning().empty()) {
        log.warn(text_dialog->warning());
    }
}

void App::game_replaced() {
    held_.reset();
    close_text_box();
    request_full_redraw();
}

void App::close_text_box() {
    if (text_dialog != nullptr) {
        gui.remove(text_dialog);
        text_dialog = nullptr;
    }
}

void App::do_action(const std::string& act_type) {
    do_action_on(cursor.action, act_type);
}

void App::do_action_on(ActionRecord action, const std::string& act_type) {
    const nlohmann::json& entry = (*action)[act_type];
    const RecordRule* record = world.record_rule(action);
    const auto k = kind_index(act_type);
    const KindRule* kind =
        record != nullptr && k && record->kinds[*k] ? &*record->kinds[*k] : nullptr;
    perform(entry, kind, world.file_of(action));
}

void App::perform(const nlohmann::json& entry, const KindRule* kind, const std::string& file) {
    const std::string& result = entry["result"].get_ref<const std::string&>();
    const bool shows = result == "text" || result == "exit";
    // The contents the state the player saw chooses, copied: the effects
    // below change the state, and a room change may replace the room whose
    // record holds them.
    std::string contents;
    if (shows) {
        const std::string* chosen = kind != nullptr
                                        ? contents_in(*kind, world.state)
                                        : &entry["contents"].get_ref<const std::string&>();
        contents = *chosen;
        if (result == "text") {
            log.debug("ACTION TEXT RESULT CONTENTS: " + clip_for_log(contents, kLoggedTextBytes));
        } else {
            log.debug("ACTION EXIT RESULT CONTENTS: " + contents);
        }
    }
    if (kind != nullptr) {
        sound.play(kind->sound);
        world.apply(kind->effects, file);
    }
    if (result == "text") {
        show_text(contents);
    } else if (result == "exit") {
        world.change_room(contents);
    }
}

void App::toggle_strip() {
    strip_open_ = !strip_open_;
    log.debug(strip_open_ ? "ITEMS OPENED" : "ITEMS CLOSED");
}

const Image* App::item_icon(std::uint16_t item) {
    const auto known = item_icons_.find(item);
    if (known != item_icons_.end()) {
        return known->second;
    }
    // Loaded at the indicators' size, and kept: an item's icon is small and
    // shown again and again. One that fails is reported once and its slot
    // stays empty.
    const std::string& icon = world.names->item_info[item].icon;
    const Image* image =
        world.resource.load_image(world.dir + "/" + icon, indicator_size(config), ImageUse::kept);
    item_icons_[item] = image;
    return image;
}

void App::update_strip() {
    if (!has_strip()) {
        return;
    }
    const auto wanted = std::make_pair(strip_open_, world.state.items);
    if (strip_for_ == wanted) {
        return;
    }
    strip_for_ = wanted;
    strip_ = strip_layout(win_, indicator_size(config), nav_settings_.indicator_padding,
                          world.state, world.names->items.size(), strip_open_);
    std::vector<const Image*> icons;
    icons.reserve(strip_.items.size());
    for (const std::uint16_t item : strip_.items) {
        icons.push_back(item_icon(item));
    }
    strip_view_.set(strip_, std::move(icons));
    // The strip is no part of the frame's description: a new look of it
    // redraws the window.
    request_full_redraw();
}

bool App::demarc_strip_indicator() {
    hover_ = has_strip() ? strip_hit(strip_, cursor.pos) : StripHit{};
    item_target_ = nullptr;
    // The keyboard's focus on an item of the open strip shows as the
    // pointer resting there would.
    if (hover_.on == StripHit::On::nothing && strip_open_ && !held_ && strip_focus_ &&
        *strip_focus_ < strip_.slots.size()) {
        hover_ = StripHit{StripHit::On::slot, *strip_focus_};
    }
    if (hover_.on == StripHit::On::nothing && !held_) {
        return false;
    }
    // The strip and an item in hand take the pointer from the zones and the
    // regions: a click then is the strip's or the item's.
    cursor.action = nullptr;
    cursor.nav.reset();
    if (held_) {
        const Room* room = world.room.get();
        // The keyboard's focus on a zone takes the item there; else it
        // follows the pointer, centred on it.
        const Zone* focused = room != nullptr && focus_ && focus_room_ == room->vars
                                  ? zone_with_index(room->item_zones, *focus_)
                                  : nullptr;
        if (focused != nullptr) {
            item_target_ = focused->record;
        } else if (hover_.on == StripHit::On::nothing && room != nullptr) {
            const ZoneScan scan = scan_zones(room->item_zones, cursor.pos);
            item_target_ = scan.outcome == ScanOutcome::claimed ? scan.record : nullptr;
        }
        if (const Image* icon = item_icon(*held_)) {
            indicator_image_ = icon;
            indicator_at_ = focused != nullptr ? icon_position(*focused, icon->size())
                                               : Point{cursor.pos.x - icon->width() / 2,
                                                       cursor.pos.y - icon->height() / 2};
        }
        return true;
    }
    if (hover_.on == StripHit::On::slot) {
        // An item in the strip offers look and use, like a zone.
        const Image* icon = images.at("lookuse");
        const Rect slot = strip_.slots[hover_.slot];
        Zone zone;
        zone.x1 = slot.x;
        zone.y1 = slot.y;
        zone.x2 = slot.x + slot.w;
        zone.y2 = slot.y + slot.h;
        indicator_image_ = icon;
        indicator_at_ = icon_position(zone, icon->size());
    }
    return true;
}

bool App::release_on_strip(int button) {
    if (!has_strip()) {
        return false;
    }
    const bool same_on_strip = pressed_on_strip_ && pressed_on_strip_->on == hover_.on &&
                               pressed_on_strip_->slot == hover_.slot;
    if (held_) {
        if (button == 3 || hover_.on != StripHit::On::nothing) {
            drop_item();
        } else if (item_target_ != nullptr && item_target_ == pressed_item_target_) {
            use_held_item(item_target_);
        } else {
            close_text_box();
        }
        return true;
    }
    if (hover_.on == StripHit::On::nothing) {
        return false;
    }
    if (same_on_strip && hover_.on == StripHit::On::button) {
        toggle_strip();
    } else if (same_on_strip && hover_.on == StripHit::On::slot &&
               world.state.items[strip_.items[hover_.slot]]) {
        // (An action earlier in this batch of events may have taken the item
        // the frame showed there.)
        const std::uint16_t item = strip_.items[hover_.slot];
        const std::string& name = world.names->items[item];
        if (button == 1) {
            const std::string& look = world.names->item_info[item].look;
            log.debug("ITEM LOOK: " + name + ": " + clip_for_log(look, kLoggedTextBytes));
            show_text(look);
        } else {
            held_ = item;
            log.debug("ITEM PICKED: " + name);
        }
    } else {
        close_text_box();
    }
    return true;
}

void App::drop_item() {
    if (held_) {
        log.debug("ITEM DROPPED: " + world.names->items[*held_]);
        held_.reset();
    }
}

void App::use_held_item(ActionRecord record) {
    const std::uint16_t item = *held_;
    // Back to the strip whatever the use does: it may take the item, or
    // lead to another room.
    held_.reset();
    log.debug("ITEM USED: " + world.names->items[item]);
    const RecordRule* rule = world.record_rule(record);
    const KindRule* kind = rule != nullptr ? with_in(*rule, item, world.state) : nullptr;
    if (kind != nullptr) {
        perform(*kind->entry, kind, world.file_of(record));
        return;
    }
    const std::string& nothing = world.names->nothing_happens;
    log.debug("ACTION TEXT RESULT CONTENTS: " + clip_for_log(nothing, kLoggedTextBytes));
    show_text(nothing);
}

void App::draw(const Image* image, Point at) {
    if (image == nullptr || screen == nullptr) {
        return;
    }
    draw_image(*image, screen, at);
}

bool App::demarc_action_indicator() {
    const Room* room = world.room.get();
    if (room == nullptr || room->vars == nullptr) {
        cursor.action = nullptr;
        return false;
    }
    const ZoneScan scan = scan_zones(room->zones, cursor.pos);
    if (scan.outcome == ScanOutcome::none) {
        cursor.action = nullptr;
    }
    if (scan.outcome != ScanOutcome::claimed) {
        return false;
    }
    const Image* icon = images.at(scan.icon);
    indicator_image_ = icon;
    indicator_at_ = icon_position(*scan.zone, icon->size());
    cursor.action = scan.record;
    return true;
}

void App::demarc_nav_indicator() {
    const Room* room = world.room.get();
    if (room == nullptr || room->vars == nullptr) {
        cursor.nav.reset();
        return;
    }
    const auto region = locate_nav(nav_bounds_, cursor.pos, room->exits);
    if (!region) {
        cursor.nav.reset();
        return;
    }
    const Image* image = images.at(region->image);
    indicator_image_ = image;
    indicator_at_ =
        nav_indicator_position(region->nav, win_, nav_settings_.indicator_padding, image->size());
    cursor.nav = region->nav;
}

FrameScene App::describe_frame() const {
    FrameScene scene;
    scene.surface = screen;
    scene.window = {screen->w, screen->h};
    const Image* picture = world.room != nullptr ? world.room->image : nullptr;
    scene.picture = picture != nullptr ? picture->serial : 0;
    if (indicator_image_ != nullptr) {
        scene.indicator = PlacedImage{indicator_image_->serial,
                                      {indicator_at_.x, indicator_at_.y, indicator_image_->width(),
                                       indicator_image_->height()}};
    }
    for (const auto& [image, at] : overlays_) {
        scene.overlays.push_back(
            PlacedImage{image->serial, {at.x, at.y, image->width(), image->height()}});
    }
    for (const auto& box : gui.boxes()) {
        scene.boxes.push_back({box->serial(), box->rect(), box->scroll(), box->max_scroll()});
    }
    return scene;
}

void App::paint() {
    const Image* picture = world.room != nullptr ? world.room->image : nullptr;
    // The black shows only where the picture leaves the window uncovered or lets
    // it through; an opaque picture over the whole window hides every pixel of it.
    const bool picture_hides_all = picture != nullptr && picture->opaque() &&
                                   picture->width() >= screen->w && picture->height() >= screen->h;
    if (!picture_hides_all) {
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    }
    draw(picture, {0, 0});
    if (has_strip()) {
        strip_view_.draw(screen);
    }
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        if (i == overlays_under()) {
            draw(indicator_image_, indicator_at_);
        }
        draw(overlays_[i].first, overlays_[i].second);
    }
    if (overlays_.size() <= overlays_under()) {
        draw(indicator_image_, indicator_at_);
    }
    gui.draw(screen);
    if (overlay) {
        overlay(screen);
    }
}

void App::render() {
    // The window surface can be replaced by SDL (after an expose or a move to
    // another screen); asking for it is cheap when it is still valid.
    screen = SDL_GetWindowSurface(window);
    // The zone scan and the navigation lookup run on every frame, whatever is
    // drawn: they record what lies under the pointer for the next events.
    indicator_image_ = nullptr;
    update_strip();
    bool on_zone = false;
    if (!demarc_strip_indicator() && !(on_zone = demarc_action_indicator())) {
        demarc_nav_indicator();
    }
    demarc_access(on_zone);
    if (screen == nullptr) {
        shown_.reset();
        last_plan_ = {};
        return;
    }
    FrameScene scene = describe_frame();
    // A dissolve changes every pixel of every frame it lasts.
    const bool dissolving = dissolve_.active();
    const bool everything = always_full_redraw || full_redraw || dissolving;
    // Met by this frame; an overlay may ask again while it draws.
    full_redraw = false;
    last_plan_ = plan_redraw(everything ? std::nullopt : shown_, scene);
    const RedrawPlan& plan = last_plan_;
    // Set before presenting: a failed present leaves the window's contents unknown.
    shown_ = std::move(scene);
    if (plan.full) {
        SDL_SetClipRect(screen, nullptr);
        paint();
        if (dissolving) {
            dissolve_.apply(screen, SDL_GetTicks());
        }
        if (SDL_UpdateWindowSurface(window) != 0) {
            shown_.reset();
        }
        return;
    }
    if (plan.nothing()) {
        return;
    }
    std::vector<SDL_Rect> rects;
    rects.reserve(plan.rects.size());
    for (const Rect& r : plan.rects) {
        const SDL_Rect clip{r.x, r.y, r.w, r.h};
        SDL_SetClipRect(screen, &clip);
        paint();
        rects.push_back(clip);
    }
    SDL_SetClipRect(screen, nullptr);
    if (SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size())) != 0) {
        shown_.reset();
    }
}

}  // namespace tarnwick
