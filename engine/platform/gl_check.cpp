/*
 * Drains the OpenGL error state after a call and logs each error found with the names of the GL
 * function and its caller.
 */
#include "engine/platform/gl_check.h"

#include <fmt/format.h>

#include "engine/platform/quarn_log.h"

namespace quarn {

namespace {

// An unlisted code gets a generic name; the log line still shows its number in hex.
const char* gl_error_name(GLenum e) {
    switch (e) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        default:
            return "unknown GL error";
    }
}

}  // namespace

bool gl_check_errors(const char* gl_function, const char* caller) {
    bool ok = true;
    // The limit ends the loop even if glGetError keeps returning an error, as it can without a
    // usable context.
    for (int guard = 0; guard < 16; ++guard) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        ok = false;
        quarn_logf(LogLevel::Error, "OpenGL error %s (0x%s) in %s called from %s", gl_error_name(e),
                   fmt::format("{:x}", e), gl_function, caller);
    }
    return ok;
}

}  // namespace quarn
