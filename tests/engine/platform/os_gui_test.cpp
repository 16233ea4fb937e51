// The engine with its SDL backend, in process, under its own X server: window, shaders,
// textures, the clipboard against xclip and keyboard maps against setxkbmap.
#include <gtest/gtest.h>
#include <png.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/gpu/shader.h"
#include "engine/gpu/texture.h"
#include "engine/platform/clipboard_x11.h"
#include "engine/platform/gl_check.h"
#include "engine/platform/keyboard.h"
#include "engine/platform/os.h"
#include "engine/platform/quarn_log.h"
#include "engine/ui/ui_frame_turn.h"
#include "tests/support/process.h"
#include "tests/support/x_clipboard_owner.h"
#include "tests/support/xvfb.h"

using tf::test::Child;
using tf::test::read_file;
using tf::test::run_output;

using tf::test::TempDir;
using tf::test::XvfbEnvironment;
namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class EngineGui : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::current_path(work_.path());
        quarn_log_close();
        init("gui test");
        engine.waiting_allowed = false;
    }
    void TearDown() override {
        deinit();
        quarn_log_close();
        fs::current_path(old_cwd_);
    }
    // Lets the window system's events in (and the engine's translation of them).
    void pump_for(std::chrono::milliseconds d) {
        auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            frame_start();
            while (os_event_queue_poll()) {
            }
            frame_end();
        }
    }
    void pump_once() {
        while (os_event_queue_poll()) {
        }
    }
    std::string quarn_log() const { return read_file(work_.path() / "quarn.log"); }

    TempDir work_;
    fs::path old_cwd_;
};

TEST_F(EngineGui, WindowShowsWithItsFirstFrameAt1000By600) {
    EXPECT_TRUE(run_output({"xdotool", "search", "--onlyvisible", "--name", "^gui test$"}).empty())
        << "hidden until the first frame";
    frame_start();
    pump_once();
    frame_end();
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        pump_for(20ms);
        id = run_output({"xdotool", "search", "--onlyvisible", "--name", "^gui test$"});
    }
    ASSERT_FALSE(id.empty());
    id.erase(id.find('\n'));
    std::string geometry = run_output({"xdotool", "getwindowgeometry", "--shell", id});
    EXPECT_NE(geometry.find("WIDTH=1000\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=600\n"), std::string::npos) << geometry;
    EXPECT_EQ(engine.window_size, (Vec2f{1000, 600}));
    EXPECT_EQ(engine.screen_size, (Vec2f{1280, 1024}));
}

TEST_F(EngineGui, EmbeddedShadersCompileAndLink) {
    using T = ShaderFileType;
    const std::pair<T, T> programs[] = {
        {T::UI_VERT, T::UI_FRAG},
        {T::UI_TEXT_VERT, T::UI_TEXT_FRAG},
        {T::UI_TEXT_BITMAP_VERT, T::UI_TEXT_BITMAP_FRAG},
        {T::UI_TEXT_BITMAP_VERT, T::COLOR_CHOOSER},
    };
    for (auto [vert, frag] : programs) {
        const ShaderFile entries[] = {embedded_shader(vert), embedded_shader(frag)};
        Shader* shader = nullptr;
        EXPECT_TRUE(create_shader(entries, &shader)) << static_cast<int>(frag) << quarn_log();
        ASSERT_NE(shader, nullptr);
        EXPECT_NE(shader->program, 0u);
        EXPECT_EQ(shader->stages[1].source, embedded_shader(frag).source);
        use_shader(*shader);
    }
    EXPECT_EQ(quarn_log().find("Failed to create shader"), std::string::npos) << quarn_log();
    EXPECT_EQ(quarn_log().find("OpenGL error"), std::string::npos) << quarn_log();
}

TEST_F(EngineGui, BrokenShaderLogsTheFiveLineReport) {
    const ShaderFile entries[] = {
        embedded_shader(ShaderFileType::UI_VERT),
        {"", "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0) oops; }\n",
         ShaderStage::Fragment},
    };
    Shader* shader = nullptr;
    EXPECT_FALSE(create_shader(entries, &shader));
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader->program, 0u) << "a program exists, it does not link";
    std::string log = quarn_log();
    const char* lines[] = {"] Failed to create shader\n",
                           "] \tCompile message: ", "] \tShader type: GL_FRAGMENT_SHADER\n",
                           "] \tLink message:", "] \tShader type: "};
    std::size_t at = 0;
    for (const char* line : lines) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
}

std::vector<std::uint8_t> encode_png(std::uint32_t w, std::uint32_t h, std::uint32_t format,
                                     const std::vector<std::uint8_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST_F(EngineGui, GreyPngUploadsAsRedWithAlignmentRestored) {
    std::vector<std::uint8_t> grey = {0, 50, 100, 150, 200, 250};  // 3 x 2, rows of 3 bytes
    std::uint32_t id = load_texture_from_memory(encode_png(3, 2, PNG_FORMAT_GRAY, grey));
    ASSERT_NE(id, 0u);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_TRUE(internal == GL_RED || internal == GL_R8) << std::hex << internal;
    std::vector<std::uint8_t> back(6);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, grey);

    std::vector<std::uint8_t> rgba(2 * 2 * 4, 200);
    std::uint32_t rgba_id = load_texture_from_memory(encode_png(2, 2, PNG_FORMAT_RGBA, rgba));
    ASSERT_NE(rgba_id, 0u);
    glBindTexture(GL_TEXTURE_2D, rgba_id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_TRUE(internal == GL_RGBA || internal == GL_RGBA8) << std::hex << internal;
    EXPECT_EQ(quarn_log().find("OpenGL error"), std::string::npos) << quarn_log();
}

TEST_F(EngineGui, BytesThatAreNoPngGiveNoTexture) {
    const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    std::string error;
    EXPECT_EQ(load_texture_from_memory(junk, &error), 0u);
    EXPECT_FALSE(error.empty());
    EXPECT_NE(quarn_log().find("Failed to load embedded texture: "), std::string::npos);
}

TEST_F(EngineGui, ClipboardRoundTripWithXclipKeepsNonAscii) {
    const std::string text = "grüße ✓ 日本語 — \"quoted\" & <tags>";
    ASSERT_TRUE(backend_clipboard_copy(nullptr, text));
    // xclip asks us for the selection; the pump answers while it waits.
    Child reader = Child::start({"xclip", "-selection", "clipboard", "-o"}, "", {}, true);
    std::string out;
    int status = reader.wait(
        10s, [this] { pump_once(); }, &out);
    ASSERT_NE(status, -1) << "xclip -o did not finish";
    EXPECT_EQ(out, text);

    const std::string other = "zurück: ÄÖÜ ß €\tTab";
    Child writer =
        Child::start({"xclip", "-quiet", "-selection", "clipboard", "-i"}, "", {}, false, true);
    ASSERT_EQ(write(writer.in_fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
    close(writer.in_fd);
    std::string pasted;
    for (int i = 0; i < 100 && pasted != other; ++i) {
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(backend_clipboard_paste(nullptr, &pasted));
    }
    EXPECT_EQ(pasted, other);
    writer.kill_now();
}

// `n` bytes of varied UTF-8 (no byte of it repeats at a short period), different per seed.
std::string clipboard_text(std::size_t n, unsigned seed) {
    static const std::string_view pieces[] = {"a",  "ß", "€",    "日本", "\n",
                                              "\t", "𝄞", "x y ", "\"&<"};
    std::string out;
    out.reserve(n + 8);
    std::uint64_t r = 0x9E3779B97F4A7C15ull * (seed + 1);
    while (out.size() < n) {
        r ^= r << 13;
        r ^= r >> 7;
        r ^= r << 17;
        out += pieces[r % std::size(pieces)];
    }
    while (out.size() > n) out.pop_back();  // the pieces' last bytes may go: cut at a character
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    return out;
}

// Texts far beyond what one X request carries go both ways, byte for byte: 300 KB, 20 MB and
// 256 MB, to xclip and from it. Our side serves from a thread of its own, so xclip is
// answered while the test waits.
TEST_F(EngineGui, LargeClipboardTextsGoBothWaysWithXclip) {
    std::vector<std::string> problems;
    static std::vector<std::string>* seen = nullptr;
    seen = &problems;
    set_clipboard_problem_handler(
        [](ClipboardProblem, std::string_view detail) { seen->emplace_back(detail); });
    unsigned seed = 0;
    for (const std::size_t size :
         {std::size_t{300} << 10, std::size_t{20} << 20, std::size_t{256} << 20}) {
        SCOPED_TRACE(size);
        {
            const std::string ours = clipboard_text(size, ++seed);
            ASSERT_TRUE(backend_clipboard_copy(nullptr, ours));
            const tf::test::ProcessResult out =
                tf::test::run_process({"xclip", "-selection", "clipboard", "-o"});
            ASSERT_EQ(out.exit_code, 0) << out.err;
            EXPECT_EQ(out.out.size(), ours.size());
            EXPECT_TRUE(out.out == ours) << "xclip read other bytes";
        }
        const std::string theirs = clipboard_text(size, ++seed);
        const fs::path file = work_.path() / "theirs.txt";
        tf::test::write_file(file, theirs);
        Child writer = Child::start(
            {"xclip", "-quiet", "-selection", "clipboard", "-i", file.string()}, "", {});
        std::string pasted;
        // Until xclip has read its file and taken the clipboard, ours is still there.
        for (int i = 0; i < 600 && pasted != theirs; ++i) {
            ASSERT_TRUE(backend_clipboard_paste(nullptr, &pasted));
            if (pasted != theirs) std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(pasted.size(), theirs.size());
        EXPECT_TRUE(pasted == theirs) << "pasted other bytes";
        writer.kill_now();
        fs::remove(file);
    }
    EXPECT_TRUE(problems.empty()) << problems.front();
    set_clipboard_problem_handler(nullptr);
}

// A clipboard whose owner announces text and gives none: the paste fails (the caller changes
// nothing) and the problem is reported; an owner that has gone leaves no text and no problem.
TEST_F(EngineGui, AnnouncedTextThatArrivesEmptyIsAFailedPaste) {
    std::vector<std::string> problems;
    static std::vector<std::string>* seen = nullptr;
    seen = &problems;
    set_clipboard_problem_handler([](ClipboardProblem p, std::string_view detail) {
        if (p == ClipboardProblem::ReadFailed) seen->emplace_back(detail);
    });
    ASSERT_TRUE(backend_clipboard_copy(nullptr, "ours"));
    Child writer =
        Child::start({"xclip", "-quiet", "-selection", "clipboard", "-i", "/dev/null"}, "", {});
    std::string pasted = "ours";
    bool ok = true;
    for (int i = 0; i < 200 && ok; ++i) {
        ok = backend_clipboard_paste(nullptr, &pasted);
        if (ok) std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(ok) << "the empty text was taken as a paste";
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("empty"), std::string::npos) << problems[0];
    writer.kill_now();
    // xclip gone: the clipboard has no owner and no text.
    bool owner_gone = false;
    for (int i = 0; i < 200 && !owner_gone; ++i) {
        pasted = "x";
        owner_gone = backend_clipboard_paste(nullptr, &pasted) && pasted.empty();
        if (!owner_gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(owner_gone);
    EXPECT_EQ(problems.size(), 1u);
    set_clipboard_problem_handler(nullptr);
}

// A paste from a clipboard owner that holds its answer: beginning the paste returns at once,
// the pump goes on while the owner is silent, and the text is there once it answers; an
// owner that never answers fails the paste, reported, without ever holding the pump; xclip
// still pastes the same way.
TEST_F(EngineGui, APasteNeverWaitsForTheClipboardsOwner) {
    std::vector<std::string> problems;
    static std::vector<std::string>* seen = nullptr;
    seen = &problems;
    set_clipboard_problem_handler([](ClipboardProblem p, std::string_view detail) {
        if (p == ClipboardProblem::ReadFailed) seen->emplace_back(detail);
    });
    // The answer of the paste under way, pumping meanwhile; Pending after `limit`.
    auto answer = [this](std::string* text, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        ClipboardRead read = ClipboardRead::Pending;
        while (read == ClipboardRead::Pending && std::chrono::steady_clock::now() < end) {
            pump_for(10ms);
            read = backend_clipboard_paste_answer(text);
        }
        return read;
    };
    std::string text;
    {
        SCOPED_TRACE("an owner that answers late");
        tf::test::XClipboardOwner owner;
        ASSERT_TRUE(owner.owns());
        ASSERT_EQ(backend_clipboard_paste_begin(&text), ClipboardRead::Pending);
        for (int i = 0; i < 3000 && owner.requests_seen() == 0; ++i) pump_for(10ms);
        ASSERT_GT(owner.requests_seen(), 0);
        // The owner holds the request; the pump goes on and the paste still waits.
        for (int i = 0; i < 5; ++i) {
            frame_start();
            pump_once();
            frame_end();
            EXPECT_EQ(backend_clipboard_paste_answer(&text), ClipboardRead::Pending);
        }
        // A second paste meanwhile joins the one that waits.
        EXPECT_EQ(backend_clipboard_paste_begin(&text), ClipboardRead::Pending);
        owner.answer_with("late text ✓");
        EXPECT_EQ(answer(&text, 30s), ClipboardRead::Text);
        EXPECT_EQ(text, "late text ✓");
    }
    {
        SCOPED_TRACE("an owner that never answers");
        tf::test::XClipboardOwner owner;
        ASSERT_TRUE(owner.owns());
        ASSERT_EQ(backend_clipboard_paste_begin(&text), ClipboardRead::Pending);
        EXPECT_EQ(answer(&text, 60s), ClipboardRead::Failed);
        EXPECT_GT(owner.requests_seen(), 0);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("stopped answering"), std::string::npos) << problems[0];
    }
    {
        SCOPED_TRACE("xclip");
        const std::string theirs = "from xclip: grüße";
        Child writer =
            Child::start({"xclip", "-quiet", "-selection", "clipboard", "-i"}, "", {}, false, true);
        ASSERT_EQ(write(writer.in_fd, theirs.data(), theirs.size()),
                  static_cast<ssize_t>(theirs.size()));
        close(writer.in_fd);
        ClipboardRead read = ClipboardRead::NoText;
        for (int i = 0; i < 300 && text != theirs; ++i) {
            read = backend_clipboard_paste_begin(&text);
            if (read == ClipboardRead::Pending) read = answer(&text, 30s);
            if (text != theirs) std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(read, ClipboardRead::Text);
        EXPECT_EQ(text, theirs);
        writer.kill_now();
    }
    EXPECT_EQ(problems.size(), 1u);
    set_clipboard_problem_handler(nullptr);
}

// A clipboard's text stops at the most a paste takes, lowered here to 1 MiB: one piece above
// it, and an incremental transfer whose owner keeps sending pieces for ever, fail the paste
// with the reason instead of taking memory without end; a text of just that size is pasted.
TEST_F(EngineGui, AClipboardTextStopsAtThePasteLimit) {
    constexpr std::size_t LIMIT = 1u << 20;
    x11_clipboard_set_read_limit(LIMIT);
    std::vector<std::string> problems;
    static std::vector<std::string>* seen = nullptr;
    seen = &problems;
    set_clipboard_problem_handler([](ClipboardProblem p, std::string_view detail) {
        if (p == ClipboardProblem::ReadFailed) seen->emplace_back(detail);
    });
    auto paste = [this](std::string* text) {
        ClipboardRead read = backend_clipboard_paste_begin(text);
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (read == ClipboardRead::Pending && std::chrono::steady_clock::now() < end) {
            pump_for(10ms);
            read = backend_clipboard_paste_answer(text);
        }
        return read;
    };
    const std::string too_large =
        "the clipboard's text is larger than 1048576 bytes, the most a paste takes";
    std::string text;
    {
        SCOPED_TRACE("pieces for ever");
        tf::test::XClipboardOwner owner;
        ASSERT_TRUE(owner.owns());
        owner.answer_in_pieces_for_ever(std::string(64 * 1024, 'p'));
        EXPECT_EQ(paste(&text), ClipboardRead::Failed);
        EXPECT_EQ(text, "");
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0], too_large);
        // It stopped taking pieces at the limit: 16 make it, the 17th is one too many. Reading
        // the 17th (and clearing the property after it) each ask the owner for one more,
        // which is never taken.
        EXPECT_GE(owner.pieces_sent(), 17);
        EXPECT_LE(owner.pieces_sent(), 19);
    }
    for (const std::size_t size : {LIMIT + 1, LIMIT}) {
        SCOPED_TRACE(size);
        tf::test::XClipboardOwner owner;
        ASSERT_TRUE(owner.owns());
        owner.answer_with(std::string(size, 'o'));
        const ClipboardRead read = paste(&text);
        if (size > LIMIT) {
            EXPECT_EQ(read, ClipboardRead::Failed);
            ASSERT_EQ(problems.size(), 2u);
            EXPECT_EQ(problems[1], too_large);
        } else {
            EXPECT_EQ(read, ClipboardRead::Text);
            EXPECT_EQ(text.size(), LIMIT);
        }
    }
    EXPECT_EQ(problems.size(), 2u);
    set_clipboard_problem_handler(nullptr);
    x11_clipboard_set_read_limit(0);
}

TEST_F(EngineGui, KeyboardMapFollowsSetxkbmap) {
    ASSERT_EQ(run_output({"setxkbmap", "us"}), "");
    pump_for(200ms);
    keyboard_map_update();
    EXPECT_EQ(scancode_to_keycode(Scancode::Z), Keycode::Z);
    EXPECT_EQ(scancode_to_keycode(Scancode::Y), Keycode::Y);

    run_output({"setxkbmap", "de"});
    auto end = std::chrono::steady_clock::now() + 5s;
    while (scancode_to_keycode(Scancode::Z) != Keycode::Y &&
           std::chrono::steady_clock::now() < end) {
        pump_for(20ms);
    }
    EXPECT_EQ(scancode_to_keycode(Scancode::Z), Keycode::Y) << "rebuilt on the layout change";
    EXPECT_EQ(scancode_to_keycode(Scancode::Y), Keycode::Z);
    EXPECT_EQ(scancode_to_keycode(Scancode::A), Keycode::A);
    EXPECT_EQ(scancode_to_keycode(Scancode::MINUS), Keycode::MINUS)
        << "punctuation keeps its place";
    EXPECT_EQ(scancode_to_keycode(Scancode::RIGHT_ALT), Keycode::RIGHT_ALT);

    run_output({"setxkbmap", "fr"});
    end = std::chrono::steady_clock::now() + 5s;
    while (scancode_to_keycode(Scancode::Q) != Keycode::A &&
           std::chrono::steady_clock::now() < end) {
        pump_for(20ms);
    }
    EXPECT_EQ(scancode_to_keycode(Scancode::Q), Keycode::A);
    EXPECT_EQ(scancode_to_keycode(Scancode::Z), Keycode::W);
}

TEST_F(EngineGui, TypedKeysArriveAsEvents) {
    frame_start();
    pump_once();
    frame_end();
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        pump_for(20ms);
        id = run_output({"xdotool", "search", "--onlyvisible", "--name", "^gui test$"});
    }
    ASSERT_FALSE(id.empty());
    id.erase(id.find('\n'));
    run_output({"xdotool", "windowfocus", "--sync", id});
    run_output({"xdotool", "key", "--window", id, "--clearmodifiers", "a", "ctrl+s"});
    std::vector<OsEvent> events;
    std::string typed;
    auto end = std::chrono::steady_clock::now() + 5s;
    bool saw_ctrl_s = false;
    while (!saw_ctrl_s && std::chrono::steady_clock::now() < end) {
        frame_start();
        while (const OsEvent* e = os_event_queue_poll()) {
            if (e->kind == OsEventKind::TEXT_INPUT) typed += e->text.view();
            if (e->kind == OsEventKind::KEY_PRESSED && e->key.keycode == Keycode::S &&
                any(e->key.modifiers & MODIFIERS_CTRL)) {
                saw_ctrl_s = true;
            }
        }
        frame_end();
    }
    EXPECT_TRUE(saw_ctrl_s);
    EXPECT_EQ(typed, "a");
}

// Xvfb has no vertical blank: the swap returns at once, so the engine paces itself.
TEST_F(EngineGui, FramesWhileAlwaysRedrawingAreCappedAtSixtyPerSecond) {
    pump_for(100ms);  // the window shows and settles
    std::uint64_t first = engine.frames_drawn;
    auto start = std::chrono::steady_clock::now();
    pump_for(1000ms);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t drawn = engine.frames_drawn - first;
    EXPECT_LE(static_cast<double>(drawn), 60.0 * seconds + 2) << drawn << " in " << seconds << " s";
    EXPECT_GE(drawn, 5u) << "frames keep coming while a redraw is always due";
}

// The poll thread's wake: from another thread, it ends the pump's wait without limit, and the
// turn that follows builds a frame.
TEST_F(EngineGui, WakeFromAnotherThreadEndsTheUnlimitedWait) {
    pump_for(300ms);  // the window's own events arrive and are taken while nothing sleeps
    engine.waiting_allowed = true;
    engine.frame_due = engine.next_frame_requested = false;
    engine.wake_deadline = 0;

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> timed_out{false};
    std::chrono::steady_clock::time_point woken;
    std::thread waker([&] {
        std::this_thread::sleep_for(200ms);
        woken = std::chrono::steady_clock::now();
        request_wake();
        // Should the wake be lost, end the wait another way, so the test fails, not hangs.
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 10s, [&] { return done; })) {
            timed_out = true;
            SDL_Event e{};
            e.type = SDL_USEREVENT + 100;
            SDL_PushEvent(&e);
        }
    });
    int turns = 0;
    bool built = false;
    while (!built && !timed_out.load() && turns < 100) {
        ++turns;
        built = frame_turn({}).built;
    }
    auto latency = std::chrono::steady_clock::now() - woken;
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    waker.join();
    EXPECT_TRUE(built);
    EXPECT_FALSE(timed_out.load());
    double ms = std::chrono::duration<double, std::milli>(latency).count();
    RecordProperty("wake_to_frame_ms", std::to_string(ms));
    std::printf("wake to frame: %.2f ms over %d turn(s)\n", ms, turns);
}

}  // namespace
}  // namespace quarn::test
