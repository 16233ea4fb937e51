// Checked OpenGL calls: every engine GL call goes through TF_GL, which reads glGetError
// after the call and reports a failure with the GL function's name and the calling
// procedure on the engine log (console and quarn.log).
//
//   TF_GL(glClearColor, r, g, b, a);
//   GLuint program = TF_GL(glCreateProgram);
#pragma once

#include <epoxy/gl.h>

#include <type_traits>
#include <utility>

namespace quarn {

// Reads every pending GL error; reports each one. Returns true when there was none.
bool gl_check_errors(const char* gl_function, const char* caller);

template <typename F, typename... A>
auto gl_checked(const char* gl_function, const char* caller, F&& f, A&&... args) {
    if constexpr (std::is_void_v<decltype(f(std::forward<A>(args)...))>) {
        f(std::forward<A>(args)...);
        gl_check_errors(gl_function, caller);
    } else {
        auto result = f(std::forward<A>(args)...);
        gl_check_errors(gl_function, caller);
        return result;
    }
}

}  // namespace quarn

#define TF_GL(fn, ...) ::quarn::gl_checked(#fn, __func__, fn __VA_OPT__(, ) __VA_ARGS__)
