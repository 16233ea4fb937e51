// OpenGL programs from the embedded GLSL sources, and their uniform setters. Main thread
// only, with the GL context current; every GL call is checked (engine/gl_check.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/platform/os.h"

namespace quarn {

// Index of the embedded shader table.
enum class ShaderFileType : std::int64_t {
    UI_VERT = 0,              // instanced rectangles
    UI_FRAG = 1,              // rounded rectangles, borders, images
    UI_TEXT_VERT = 2,         // curve glyph quads
    UI_TEXT_FRAG = 3,         // curve glyph coverage
    UI_TEXT_BITMAP_VERT = 4,  // bitmap glyph quads
    UI_TEXT_BITMAP_FRAG = 5,  // bitmap glyph texels
    COLOR_CHOOSER = 6,        // hue bar and saturation/value square (prepared, not compiled)
};
inline constexpr int SHADER_FILE_COUNT = 7;

// Stage of a shader entry.
enum class ShaderStage : std::int64_t { Vertex = 0, Fragment = 1, Geometry = 2 };

struct ShaderFile {
    std::string path;    // empty for the embedded entries
    std::string source;  // GLSL; "#version 330 core" is put in front by preprocess_shaders
    ShaderStage stage = ShaderStage::Vertex;
};

// The seven embedded entries, indexed by ShaderFileType.
std::array<ShaderFile, SHADER_FILE_COUNT>& embedded_shader_sources();
inline ShaderFile& embedded_shader(ShaderFileType t) {
    return embedded_shader_sources()[static_cast<std::size_t>(t)];
}

struct Shader {
    std::uint32_t program = 0;
    ShaderFile stages[3];  // vertex, fragment, geometry: the entries compiled for them
};

// Puts "#version 330 core\n" in front of every embedded source (once per process; the
// first use of the table does it too).
void preprocess_shaders();

// Compiles the entries and links one program. Failures log five Error lines ("Failed to
// create shader", compile message, shader type, link message, link shader type) and still
// give a Shader (whose program does not link). Returns whether compile and link succeeded.
bool create_shader(std::span<const ShaderFile> entries, Shader** out);
// Every Shader created so far (the list is let go by ui_shutdown; the programs stay).
std::size_t shader_list_size();
void shader_list_free();

void use_shader(const Shader& s);                 // glUseProgram, then the projection uniform
void set_mat4f(const Shader& s, const Mat4f& m);  // uniform "projection"
void set_mat4f(const Shader& s, const char* name, const Mat4f& m);
void set_int(const Shader& s, const char* name, std::int32_t value);
void set_vec4f(const Shader& s, const char* name, Vec4f v);
void set_vec4fv(const Shader& s, const char* name, const Vec4f& v);

}  // namespace quarn
