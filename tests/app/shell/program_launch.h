// The real program under the test's X server: starting it in a scratch folder, its window,
// pixel probes against the theme colours, keys and clicks through xdotool.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/widgets/theme.h"
#include "tests/support/data_folder.h"
#include "tests/support/xvfb.h"

namespace tf::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string PROGRAM = std::string(TF_BINARY_DIR) + "/tallowfern";
inline const char* const TITLE_REGEX = "^Tallowfern v[0-9]";

using Rgb = std::array<int, 3>;

inline Rgb rgb_of(std::uint32_t c) {
    return {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
            static_cast<int>(c & 0xFF)};
}
inline Rgb role(Theme theme, ThemeColor r) {
    return rgb_of(THEME_COLORS[static_cast<int>(r)][static_cast<int>(theme)]);
}
// A colour at half brightness: what shows through a dialog's backdrop.
inline Rgb half(Rgb c) {
    return {c[0] / 2, c[1] / 2, c[2] / 2};
}
inline std::string text_of(const Rgb& c) {
    char s[16];
    std::snprintf(s, sizeof s, "#%02X%02X%02X", c[0], c[1], c[2]);
    return s;
}

struct Launch {
    TempDir work;
    fs::path data = work.path() / "data";
    Child child;
    std::string window;
    std::string stdout_text;

    // Starts the program; `argv_prefix` runs it through another program (setpriv).
    void start(std::vector<std::string> env = {}, std::vector<std::string> argv_prefix = {},
               bool capture = false) {
        env.push_back("XDG_DATA_HOME=" + data.string());
        argv_prefix.push_back(PROGRAM);
        child = Child::start(argv_prefix, work.path().string(), env, capture);
    }
    bool wait_window() {
        // A search may fail while the window of an earlier run is still going away.
        for (int attempt = 0; attempt < 3 && window.empty(); ++attempt) {
            window = wait_for_window(TITLE_REGEX, HANG_GUARD, {}, child.pid);
        }
        if (window.empty()) return false;
        run_output({"xdotool", "windowfocus", "--sync", window});
        return true;
    }
    ~Launch() {
        keep_evidence_on_failure(work.path(), window);
        child.kill_now();
    }

    // The pixel of the window at (x, y).
    Rgb pixel(int x, int y) const {
        std::string text = run_output({"import", "-silent", "-window", window, "-crop",
                                       "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                                       "-depth", "8", "txt:-"});
        Rgb c{-1, -1, -1};
        auto hash = text.find('#', text.find('\n'));
        if (hash != std::string::npos) {
            unsigned v = 0;
            if (std::sscanf(text.c_str() + hash + 1, "%6x", &v) == 1) c = rgb_of(v);
        }
        return c;
    }
    // The pixels of the window's w x h rectangle at (x, y), row after row; empty when the
    // window could not be read.
    std::vector<Rgb> pixels(int x, int y, int w, int h) const {
        const std::string bytes = run_output({"import", "-silent", "-window", window, "-crop",
                                              std::to_string(w) + "x" + std::to_string(h) + "+" +
                                                  std::to_string(x) + "+" + std::to_string(y),
                                              "-depth", "8", "rgb:-"});
        std::vector<Rgb> out;
        if (bytes.size() != static_cast<std::size_t>(w) * h * 3) return out;
        out.reserve(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            out.push_back({static_cast<unsigned char>(bytes[i]),
                           static_cast<unsigned char>(bytes[i + 1]),
                           static_cast<unsigned char>(bytes[i + 2])});
        }
        return out;
    }
    // Waits up to WAIT_DEADLINE for the pixel to come within `tolerance` of `want` per channel.
    ::testing::AssertionResult pixel_becomes(int x, int y, Rgb want, int tolerance = 0) const {
        const auto end = std::chrono::steady_clock::now() + WAIT_DEADLINE;
        Rgb got{};
        while (true) {
            got = pixel(x, y);
            bool near = true;
            for (int k = 0; k < 3; ++k) near = near && std::abs(got[k] - want[k]) <= tolerance;
            if (near) return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(100ms);
        }
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                             << text_of(got) << ", not " << text_of(want);
    }
    void keys(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        run_output(argv);
    }
    // SIGTERM, as the window's close button; the wait status (-1: it did not end).
    int terminate() {
        kill(child.pid, SIGTERM);
        int status = child.wait(HANG_GUARD, nullptr, child.out_fd >= 0 ? &stdout_text : nullptr);
        if (status != -1) child.pid = -1;
        return status;
    }
    std::string log() const { return read_file(work.path() / "tallowfern.log"); }
    fs::path store() const { return data / "tallowfern" / "tallowfern.db"; }
};

}  // namespace tf::test
