// A renderer for tests: records every call the replay makes instead of drawing.
#pragma once

#include <string>
#include <vector>

#include "engine/ui/ui_draw.h"

namespace quarn::test {

class RecordingRenderer : public UiRenderer {
public:
    struct Call {
        enum Kind { Begin, BindProgram, Scissor, Draw, Unbind, End };
        Kind kind = Begin;
        bool scissor_on = false;
        Rect scissor{};
        std::vector<RectInstance> instances;
        bool textured = false;
        std::uint32_t texture = 0;
        int blur = 0;
    };
    std::vector<Call> calls;

    static Call make(Call::Kind k) {
        Call c;
        c.kind = k;
        return c;
    }
    void begin(Vec2f, const float*) override { calls.push_back(make(Call::Begin)); }
    void bind_ui_program(const float*) override { calls.push_back(make(Call::BindProgram)); }
    void set_scissor(bool enabled, const Rect& rect) override {
        Call c = make(Call::Scissor);
        c.scissor_on = enabled;
        c.scissor = rect;
        calls.push_back(c);
    }
    void draw_instances(const RectInstance* in, std::size_t n, bool textured, std::uint32_t texture,
                        int blur) override {
        Call c = make(Call::Draw);
        c.instances.assign(in, in + n);
        c.textured = textured;
        c.texture = texture;
        c.blur = blur;
        calls.push_back(std::move(c));
    }
    void unbind() override { calls.push_back(make(Call::Unbind)); }
    void end() override { calls.push_back(make(Call::End)); }

    std::vector<const Call*> draws() const {
        std::vector<const Call*> out;
        for (const Call& c : calls) {
            if (c.kind == Call::Draw) out.push_back(&c);
        }
        return out;
    }
    // The sequence of call kinds as letters (B begin, P program, S scissor, D draw, U unbind,
    // E end), for order checks.
    std::string trace() const {
        std::string s;
        for (const Call& c : calls) s.push_back("BPSDUE"[c.kind]);
        return s;
    }
};

}  // namespace quarn::test
