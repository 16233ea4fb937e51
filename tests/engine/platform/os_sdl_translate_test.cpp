// Translation of SDL events into engine events, as a table of synthetic SDL events fed to
// the SDL backend's translator over the headless engine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/platform/devices.h"
#include "engine/platform/os_sdl.h"
#include "tests/engine/platform/fixture.h"

namespace quarn::test {
namespace {

// Feeds hand-made SDL events to sdl_translate_event and compares the engine events that come out
// of the queue. A global environment first starts SDL's video with the dummy driver, because the
// key builder and the fixture's keyboard map both ask SDL for its layout. Each table case resets
// the input state, translates its SDL events, drains as many frames as they need and checks the
// window-path events one by one. Raw device events travel through the same queue and have their
// own tests. Keycode mapping, GL version parsing and frame pacing follow as plain function tables.
constexpr std::uint32_t WAKE = SDL_USEREVENT + 7;

// SDL's own keymap (the US default) comes with its video subsystem; the dummy driver needs
// no display.
class SdlDummyVideo : public ::testing::Environment {
public:
    void SetUp() override {
        // The hint must come before SDL_Init, which picks the video driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};
// Initialised before main() runs, so the environment is registered in time for the tests.
// GoogleTest takes ownership of the object and it must not be deleted here.
const auto* const sdl_env = ::testing::AddGlobalTestEnvironment(new SdlDummyVideo);

// The keysym is looked up in SDL's current layout, so the video subsystem must be running. mod
// carries lock states such as Num Lock; a held Ctrl need not be put there, since the engine tracks
// it from the key events.
SDL_Event key(bool down, SDL_Scancode sc, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Cuts a text that is too long for SDL's fixed buffer and still ends it with a zero.
    SDL_strlcpy(e.text.text, t, sizeof e.text.text);
    return e;
}
// The relative part is given separately and need not agree with the position, as it feeds the raw
// mouse while the position feeds the window path.
SDL_Event motion(int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}
// The position stays 0, 0 on purpose: the table expects button events to carry the position of the
// last motion.
SDL_Event button(bool down, Uint8 b) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = b;
    return e;
}
SDL_Event wheel(float x, float y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // Both forms are filled as SDL does. The whole-number one cuts 1.5 to 1, so a case that
    // expects 1.5 shows that the precise one is read.
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    e.wheel.x = static_cast<Sint32>(x);
    e.wheel.y = static_cast<Sint32>(y);
    e.wheel.direction = direction;
    return e;
}
// data1 and data2 are the new width and height for a size change and stay 0 for the others used
// here.
SDL_Event window(Uint8 what, int a = 0, int b = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}
SDL_Event of_type(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// What one produced window-path event must look like (raw events are filtered out).
struct Expect {
    OsEventKind kind;
    // Optional: where it is empty, the kind alone is compared.
    std::function<void(const OsEvent&)> check = nullptr;
};

struct Case {
    const char* name;
    std::vector<SDL_Event> input;
    std::vector<Expect> expected;
};

// Scancode and keycode are passed separately because they can differ: the keypad's Enter key keeps
// its scancode KP_ENTER but means ENTER.
void key_is(const OsEvent& e, Scancode s, Keycode k, bool repeat = false,
            ModifierMask m = ModifierMask::NONE) {
    EXPECT_EQ(e.key.scancode, s);
    EXPECT_EQ(e.key.keycode, k);
    EXPECT_EQ(e.key.repeat, repeat);
    EXPECT_EQ(e.key.modifiers, m);
}

class SdlTranslate : public HeadlessEngine {
protected:
    // The base set-up goes first, since the keyboard map and the devices belong to the engine it
    // starts.
    void SetUp() override {
        HeadlessEngine::SetUp();
        // The layout SDL knows without a display: its default US map.
        keyboard_map_update_from(
            [](Scancode s, void*) {
                // The cast relies on the engine's scancodes having the same numbers as SDL's.
                return keycode_from_sdl_keycode(
                    SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(s)));
            },
            nullptr);
        register_system_devices();
    }
    // Drains over several frames because the pump may spread one case's events, such as a press
    // and its release, over more than one.
    std::vector<OsEvent> window_events() {
        std::vector<OsEvent> out;
        for (const OsEvent& e : drain_frames()) {
            // Kinds below 18 are raw or device events and window-path kinds start at 18. A kind
            // added to the enum on the wrong side of that border would upset this filter and the
            // one in the raw test.
            if (static_cast<std::uint64_t>(e.kind) >= 18) out.push_back(e);
        }
        return out;
    }
};

TEST_F(SdlTranslate, Table) {
    // Each row gives the SDL input and the window-path events it must turn into. Num Lock changes
    // the keycode but not the scancode: KP_PERIOD gives KP_DECIMAL with it and DELETE without.
    const Case cases[] = {
        {"key held down repeats, one release",
         {key(true, SDL_SCANCODE_A), key(true, SDL_SCANCODE_A, 0, 1),
          key(true, SDL_SCANCODE_A, 0, 1), key(false, SDL_SCANCODE_A)},
         {{OsEventKind::KEY_PRESSED, [](const OsEvent& e) { key_is(e, Scancode::A, Keycode::A); }},
          {OsEventKind::KEY_PRESSED,
           [](const OsEvent& e) { key_is(e, Scancode::A, Keycode::A, true); }},
          {OsEventKind::KEY_PRESSED,
           [](const OsEvent& e) { key_is(e, Scancode::A, Keycode::A, true); }},
          {OsEventKind::KEY_RELEASED,
           [](const OsEvent& e) { key_is(e, Scancode::A, Keycode::A); }}}},
        {"keypad 7 with Num Lock",
         {key(true, SDL_SCANCODE_KP_7, KMOD_NUM), key(false, SDL_SCANCODE_KP_7, KMOD_NUM)},
         {{OsEventKind::KEY_PRESSED,
           [](const OsEvent& e) { key_is(e, Scancode::KP_7, Keycode::KP_7); }},
          {OsEventKind::KEY_RELEASED}}},
        {"keypad 7 without Num Lock is Home",
         {key(true, SDL_SCANCODE_KP_7), key(false, SDL_SCANCODE_KP_7)},
         {{OsEventKind::KEY_PRESSED,
           [](const OsEvent& e) { key_is(e, Scancode::KP_7, Keycode::HOME); }},
          {OsEventKind::KEY_RELEASED}}},
        {"keypad decimal",
         {key(true, SDL_SCANCODE_KP_PERIOD, KMOD_NUM), key(false, SDL_SCANCODE_KP_PERIOD),
          key(true, SDL_SCANCODE_KP_PERIOD), key(false, SDL_SCANCODE_KP_PERIOD)},
         {{OsEventKind::KEY_PRESSED,
           [](const OsEvent& e) { key_is(e, Scancode::KP_PERIOD, Keycode::KP_DECIMAL); }},
          {OsEventKind::KEY_RELEASED},
          {OsEventKind::KEY_PRESSED,
           [](const OsEvent& e) { key_is(e, Scancode::KP_PERIOD, Keycode::DELETE); }},
          {OsEventKind::KEY_RELEASED}}},
        {"right Ctrl sets bit 3, keypad Enter means Enter",
         {key(true, SDL_SCANCODE_RCTRL), key(true, SDL_SCANCODE_KP_ENTER),
          key(false, SDL_SCANCODE_KP_ENTER), key(false, SDL_SCANCODE_RCTRL)},
         {{OsEventKind::KEY_PRESSED,
           [](const OsEvent& e) {
               // The mask already includes the key being pressed. The release further down shows
               // the reverse: its mask no longer has the bit.
               key_is(e, Scancode::RIGHT_CTRL, Keycode::RIGHT_CTRL, false,
                      ModifierMask::RIGHT_CTRL);
               EXPECT_EQ(static_cast<std::uint16_t>(e.key.modifiers), 1u << 3);
           }},
          {OsEventKind::KEY_PRESSED,
           [](const OsEvent& e) {
               key_is(e, Scancode::KP_ENTER, Keycode::ENTER, false, ModifierMask::RIGHT_CTRL);
           }},
          {OsEventKind::KEY_RELEASED},
          {OsEventKind::KEY_RELEASED,
           [](const OsEvent& e) { EXPECT_EQ(e.key.modifiers, ModifierMask::NONE); }}}},
        {"typed text, none while left Alt is held, AltGr types",
         {text("é"), key(true, SDL_SCANCODE_LALT), text("x"), key(false, SDL_SCANCODE_LALT),
          key(true, SDL_SCANCODE_RALT), text("@"), key(false, SDL_SCANCODE_RALT)},
         {{OsEventKind::TEXT_INPUT,
           [](const OsEvent& e) {
               EXPECT_EQ(e.text.view(), "é");
               // The length counts UTF-8 bytes, not characters, and é takes two.
               EXPECT_EQ(e.text.length, 2);
           }},
          {OsEventKind::KEY_PRESSED},
          {OsEventKind::KEY_RELEASED},
          {OsEventKind::KEY_PRESSED},
          {OsEventKind::TEXT_INPUT, [](const OsEvent& e) { EXPECT_EQ(e.text.view(), "@"); }},
          {OsEventKind::KEY_RELEASED}}},
        {"wheel notches, horizontal and flipped",
         {wheel(0, -2), wheel(1.5f, 0), wheel(0, 1, SDL_MOUSEWHEEL_FLIPPED)},
         {{OsEventKind::MOUSE_SCROLLED,
           [](const OsEvent& e) {
               EXPECT_EQ(e.scroll.scroll, (Vec2f{0, -2}));
           }},
          {OsEventKind::MOUSE_SCROLLED,
           [](const OsEvent& e) {
               EXPECT_EQ(e.scroll.scroll, (Vec2f{1.5f, 0}));
           }},
          {OsEventKind::MOUSE_SCROLLED,
           [](const OsEvent& e) {
               // A flipped wheel reports the opposite sign, so 1 is turned back into -1.
               EXPECT_EQ(e.scroll.scroll, (Vec2f{0, -1}));
           }}}},
        {"diagonal wheel turn: one event per axis, the frame keeps both",
         {wheel(1, -2)},
         {{OsEventKind::MOUSE_SCROLLED,
           [](const OsEvent& e) {
               // The vertical part comes first, then the horizontal one.
               EXPECT_EQ(e.scroll.scroll, (Vec2f{0, -2}));
           }},
          {OsEventKind::MOUSE_SCROLLED,
           [](const OsEvent& e) {
               EXPECT_EQ(e.scroll.scroll, (Vec2f{1, 0}));
               // Checks run after the whole drain, so the frame's wheel already holds the sum of
               // both events, (1, -2).
               EXPECT_EQ(engine.input.mouse_wheel, (Vec2f{1, -2}));
           }}}},
        {"mouse positions clamped to the window",
         {motion(-5, 700, -5, 700), motion(1200, -3, 1200, -703), motion(10, 20, -990, 20)},
         {{OsEventKind::MOUSE_MOVED,
           [](const OsEvent& e) {
               EXPECT_EQ(e.motion.position, (Vec2f{0, 600}));
           }},
          {OsEventKind::MOUSE_MOVED,
           [](const OsEvent& e) {
               EXPECT_EQ(e.motion.position, (Vec2f{1000, 0}));
               // The delta is the difference of the clamped positions, from (0, 600) to (1000, 0).
               // SDL's own relative values, 1200 and -703, are not used for it.
               EXPECT_EQ(e.motion.delta, (Vec2f{1000, -600}));
           }},
          {OsEventKind::MOUSE_MOVED,
           [](const OsEvent& e) {
               EXPECT_EQ(e.motion.position, (Vec2f{10, 20}));
           }}}},
        {"mouse buttons carry the held set and the last position",
         {motion(30, 40, 0, 0), button(true, SDL_BUTTON_RIGHT), button(true, SDL_BUTTON_X1),
          button(false, SDL_BUTTON_RIGHT)},
         {{OsEventKind::MOUSE_MOVED},
          {OsEventKind::MOUSE_BUTTON_PRESSED,
           [](const OsEvent& e) {
               EXPECT_EQ(e.mouse_button.button, MouseButton::RIGHT);
               // The held set includes the button just pressed, and on a release it no longer has
               // the one let go.
               EXPECT_EQ(e.mouse_button.held, 1u << 2);
               EXPECT_EQ(e.mouse_button.position, (Vec2f{30, 40}));
           }},
          {OsEventKind::MOUSE_BUTTON_PRESSED,
           [](const OsEvent& e) { EXPECT_EQ(e.mouse_button.held, (1u << 2) | (1u << 8)); }},
          {OsEventKind::MOUSE_BUTTON_RELEASED,
           [](const OsEvent& e) { EXPECT_EQ(e.mouse_button.held, 1u << 8); }}}},
        {"window events",
         {window(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 500), window(SDL_WINDOWEVENT_MINIMIZED),
          window(SDL_WINDOWEVENT_FOCUS_LOST), window(SDL_WINDOWEVENT_FOCUS_GAINED),
          of_type(SDL_QUIT), of_type(WAKE)},
         {{OsEventKind::WINDOW_RESIZED,
           [](const OsEvent& e) {
               // Six SDL events give five engine events, as the last one, the wake, produces none.
               // Minimizing arrives as a resize to width 0.
               EXPECT_EQ(e.resize.width, 800u);
               EXPECT_EQ(e.resize.height, 500u);
           }},
          {OsEventKind::WINDOW_RESIZED, [](const OsEvent& e) { EXPECT_EQ(e.resize.width, 0u); }},
          {OsEventKind::WINDOW_FOCUS_LOST},
          {OsEventKind::WINDOW_FOCUS_GAINED},
          {OsEventKind::WINDOW_CLOSE_REQUESTED}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one engine, so held keys, the mask, the mouse position and the window size
        // must be put back; the size also sets the limits for clamping.
        engine.input = InputState{};
        engine.queued_input = QueuedInputState{};
        engine_set_window_size(1000, 600);
        for (const SDL_Event& e : c.input) sdl_translate_event(e, WAKE);
        std::vector<OsEvent> got = window_events();
        // Must be an ASSERT, because the loop below indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, c.expected[i].kind)
                << enum_name(got[i].kind) << " != " << enum_name(c.expected[i].kind);
            if (c.expected[i].check) c.expected[i].check(got[i]);
        }
        frame_end();
    }
}

TEST_F(SdlTranslate, SystemDevicesGetTheirOwnRawEvents) {
    sdl_translate_event(key(true, SDL_SCANCODE_B), WAKE);
    sdl_translate_event(text("b"), WAKE);
    sdl_translate_event(key(false, SDL_SCANCODE_B), WAKE);
    sdl_translate_event(motion(5, 5, 3, -2), WAKE);
    sdl_translate_event(wheel(0, -1), WAKE);
    // Devices take their events as they are queued (the frames below reset them).
    const InputDevice& mouse = input_devices().at(SYSTEM_MOUSE_DEVICE_ID);
    EXPECT_EQ(mouse.mouse.motion, (Vec2f{3, -2}));
    EXPECT_EQ(mouse.mouse.scroll, (Vec2f{0, -1}));
    std::vector<OsEventKind> raw;
    for (const OsEvent& e : drain_frames()) {
        // Connection events also lie below 18 but say nothing about the translated input, so they
        // are left out.
        if (static_cast<std::uint64_t>(e.kind) < 18 &&
            e.kind != OsEventKind::INPUT_DEVICE_CONNECTED) {
            raw.push_back(e.kind);
        }
    }
    std::vector<OsEventKind> expected = {OsEventKind::RAW_KEY_PRESSED, OsEventKind::RAW_TEXT_INPUT,
                                         OsEventKind::RAW_KEY_RELEASED,
                                         OsEventKind::RAW_MOUSE_MOVED};
    EXPECT_EQ(raw, expected);
}

// Raw events leave input_arrived unset. The same mouse and key changes also come through the
// window path, which is what decides whether a frame has input.
TEST_F(SdlTranslate, RawEventsNeverCountAsInput) {
    frame_start();
    os_event_queue_raw_mouse_moved(SYSTEM_MOUSE_DEVICE_ID, {1, 1});
    os_event_queue_raw_key_changed(SYSTEM_KEYBOARD_DEVICE_ID, true, Scancode::A);
    drain();
    EXPECT_FALSE(engine.input_arrived);
}

// Layout keys with no engine keycode, such as '-' and ö, give NONE. Return and the keypad's Enter
// fall together as ENTER, so code that needs to tell them apart has to look at the scancode.
TEST(SdlKeycodes, FromSdlLayoutKeys) {
    struct Case {
        SDL_Keycode sdl;
        Keycode ours;
    };
    const Case cases[] = {
        {'a', Keycode::A},
        {'z', Keycode::Z},
        {'1', Keycode::KEY_1},
        {'0', Keycode::KEY_0},
        {SDLK_RETURN, Keycode::ENTER},
        {SDLK_KP_ENTER, Keycode::ENTER},
        {SDLK_F5, Keycode::F5},
        {SDLK_KP_7, Keycode::KP_7},
        {SDLK_RCTRL, Keycode::RIGHT_CTRL},
        {';', Keycode::SEMICOLON},
        {'-', Keycode::NONE},
        {0xF6 /* ö */, Keycode::NONE},
        {SDLK_DELETE, Keycode::DELETE},
    };
    for (const Case& c : cases) EXPECT_EQ(keycode_from_sdl_keycode(c.sdl), c.ours) << c.sdl;
}

// The string must start with major.minor, and what follows is ignored; an OpenGL ES string starts
// with letters and fails. At least 3.3 is accepted, with major compared first: 4.0 passes though
// its minor is below 3.
TEST(GlVersion, ParseAndAccept) {
    struct Case {
        const char* text;
        bool parsed;
        int major, minor;
        bool acceptable;
    };
    const Case cases[] = {
        {"4.6.0 NVIDIA 535.54.03", true, 4, 6, true},
        {"3.3 (Core Profile) Mesa 22.3.6", true, 3, 3, true},
        {"3.2.0", true, 3, 2, false},
        {"4.0", true, 4, 0, true},
        {"2.1 Mesa", true, 2, 1, false},
        {"OpenGL ES 3.2", false, 0, 0, false},
        {"", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        int major = 0;
        int minor = 0;
        EXPECT_EQ(gl_version_parse(c.text, &major, &minor), c.parsed) << c.text;
        // After a failed parse the numbers mean nothing, so they are not compared.
        if (!c.parsed) continue;
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(gl_version_acceptable(major, minor), c.acceptable) << c.text;
    }
}

// With vsync the display's rate sets the interval, 6,944,444 ns at 144 Hz. Without it the rate is
// capped at 60, though a slower display keeps its own, as at 30. A rate of 0, which the display
// may report when unknown, counts as 60 and avoids a division by zero.
TEST(FramePacing, NeverFasterThanTheDisplayAtMostSixtyWithoutVsync) {
    EXPECT_EQ(frame_interval_ns(144, true), 1'000'000'000 / 144);
    EXPECT_EQ(frame_interval_ns(144, false), 1'000'000'000 / 60);
    EXPECT_EQ(frame_interval_ns(0, true), 1'000'000'000 / 60);
    EXPECT_EQ(frame_interval_ns(30, false), 1'000'000'000 / 30);
}

// The wait is last + interval - now, but never below 0: 100 + 16 - 102 gives 14 ms, and 100 + 16 -
// 150 gives 0. A last swap of 0 means that there was none, so the first frame is not held back.
TEST(FramePacing, AFrameWaitsBeforeItsSwapUntilAnIntervalAfterTheLast) {
    constexpr std::int64_t ms = 1'000'000;
    struct Case {
        std::int64_t last, now, want;
    } cases[] = {
        {0, 5 * ms, 0},                 // the first frame
        {100 * ms, 102 * ms, 14 * ms},  // built right after the last: waits its turn
        {100 * ms, 116 * ms, 0},        // exactly an interval later
        {100 * ms, 150 * ms, 0},        // long after
        {100 * ms, 100 * ms, 16 * ms},  // at the same instant
    };
    for (const Case& c : cases) {
        EXPECT_EQ(swap_wait_ns(c.last, c.now, 16 * ms), c.want) << c.last << " " << c.now;
    }
}

}  // namespace
}  // namespace quarn::test
