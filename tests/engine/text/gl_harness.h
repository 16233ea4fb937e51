// GUI test harness: each test process starts its own X server (Xvfb, a free display chosen
// by the server itself) and opens a hidden SDL window with an OpenGL 3.3 core context on
// Mesa, so the tests run without any display of the caller's.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace quarn::test {

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string fd_arg = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd_arg.c_str(), "-screen",  "0",
                              "1280x1024x24", "-nolisten",  "tcp",          "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        ASSERT_EQ(rc, 0) << "Xvfb could not be started (scripts/setup installs it)";
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Mesa rasterises on one thread, not one per core (ctest sets the same for gui tests).
        setenv("LP_NUM_THREADS", "1", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = 0;
};

// A hidden window with a current GL 3.3 core context, sized w x h.
class GlWindow {
public:
    GlWindow(int w, int h) : w_(w), h_(h) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ = SDL_CreateWindow("text test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w,
                                   h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_ != nullptr) context_ = SDL_GL_CreateContext(window_);
    }
    ~GlWindow() {
        if (context_ != nullptr) SDL_GL_DeleteContext(context_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }
    bool ok() const { return context_ != nullptr; }
    std::string error() const { return SDL_GetError(); }
    int width() const { return w_; }
    int height() const { return h_; }

    // Clears to white and sets the state the UI's drawing sets (viewport, alpha blending).
    void begin(float r = 1, float g = 1, float b = 1) {
        glViewport(0, 0, w_, h_);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The orthographic projection of the window: pixel (0, 0) top-left.
    std::array<float, 16> projection() const {
        std::array<float, 16> m{};
        m[0] = 2.0f / float(w_);
        m[5] = -2.0f / float(h_);
        m[10] = -1;
        m[12] = -1;
        m[13] = 1;
        m[15] = 1;
        return m;
    }
    // RGBA rows top to bottom.
    std::vector<std::uint8_t> read_pixels() const {
        glFinish();
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w_) * h_ * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<std::uint8_t> flipped(px.size());
        std::size_t row = static_cast<std::size_t>(w_) * 4;
        for (int y = 0; y < h_; ++y) {
            std::copy_n(px.data() + static_cast<std::size_t>(h_ - 1 - y) * row, row,
                        flipped.data() + static_cast<std::size_t>(y) * row);
        }
        return flipped;
    }
    void swap() { SDL_GL_SwapWindow(window_); }

private:
    int w_, h_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

inline bool write_png(const std::string& path, int w, int h,
                      const std::vector<std::uint8_t>& rgba) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

inline bool read_png(const std::string& path, int& w, int& h, std::vector<std::uint8_t>& rgba) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGBA;
    w = static_cast<int>(img.width);
    h = static_cast<int>(img.height);
    rgba.assign(PNG_IMAGE_SIZE(img), 0);
    return png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr) != 0;
}

}  // namespace quarn::test
