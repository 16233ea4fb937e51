/*
 * Turns the embedded GLSL table into linked GL programs and sets their uniforms. The table is
 * built once with its version line in front; create_shader compiles entries from it, links them
 * and keeps the resulting record in a global list, handing the caller a plain pointer. Freeing the
 * list moves the records to a second one, so those pointers stay good. The uniform setters write
 * to whichever program is bound, so use_shader has to run before them.
 */
#include "engine/gpu/shader.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/gl_check.h"
#include "engine/platform/quarn_log.h"

namespace quarn {

std::array<ShaderFile, SHADER_FILE_COUNT> make_embedded_shader_sources();  // shader_sources.cpp

namespace {

// Owns the records through unique_ptr, so growth of the vector moves only the owners and never the
// Shader objects callers point to.
std::vector<std::unique_ptr<Shader>> g_shader_list;
// Records outlive the list: callers keep pointers to them until the process ends.
std::vector<std::unique_ptr<Shader>> g_retired_shaders;

GLenum gl_stage(ShaderStage s) {
    switch (s) {
        case ShaderStage::Vertex:
            return GL_VERTEX_SHADER;
        case ShaderStage::Fragment:
            return GL_FRAGMENT_SHADER;
        case ShaderStage::Geometry:
            return GL_GEOMETRY_SHADER;
    }
    return GL_VERTEX_SHADER;
}

const char* stage_name(GLenum type) {
    switch (type) {
        case GL_VERTEX_SHADER:
            return "GL_VERTEX_SHADER";
        case GL_FRAGMENT_SHADER:
            return "GL_FRAGMENT_SHADER";
        case GL_GEOMETRY_SHADER:
            return "GL_GEOMETRY_SHADER";
        default:
            return "unknown";
    }
}

std::string shader_info_log(GLuint shader) {
    GLint len = 0;
    TF_GL(glGetShaderiv, shader, GL_INFO_LOG_LENGTH, &len);
    if (len <= 0) return {};
    std::string log(static_cast<std::size_t>(len), '\0');
    GLsizei written = 0;
    TF_GL(glGetShaderInfoLog, shader, len, &written, log.data());
    // GL's length counts the closing NUL but the written count does not, so this trims it: a log
    // of "abc" gives len 4 and written 3.
    log.resize(static_cast<std::size_t>(written));
    return log;
}

std::string program_info_log(GLuint program) {
    GLint len = 0;
    TF_GL(glGetProgramiv, program, GL_INFO_LOG_LENGTH, &len);
    if (len <= 0) return {};
    std::string log(static_cast<std::size_t>(len), '\0');
    GLsizei written = 0;
    TF_GL(glGetProgramInfoLog, program, len, &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    return log;
}

void log_shader_failure(const std::string& compile_message, const char* shader_type,
                        const std::string& link_message, const char* link_type) {
    quarn_log(LogLevel::Error, "Failed to create shader");
    quarn_log(LogLevel::Error, "\tCompile message:", compile_message);
    quarn_log(LogLevel::Error, "\tShader type:", shader_type);
    quarn_log(LogLevel::Error, "\tLink message:", link_message);
    quarn_log(LogLevel::Error, "\tShader type:", link_type);
}

// Looks the name up on every call, with no cache. A name the linked program does not use gives -1,
// which the glUniform calls ignore silently.
GLint uniform_location(const Shader& s, const char* name) {
    return TF_GL(glGetUniformLocation, s.program, name);
}

}  // namespace

std::array<ShaderFile, SHADER_FILE_COUNT>& embedded_shader_sources() {
    // Prepared on first use, so every reader (the UI, the text engine, tests) sees the
    // sources with their version line whatever ran first.
    static std::array<ShaderFile, SHADER_FILE_COUNT> table = [] {
        std::array<ShaderFile, SHADER_FILE_COUNT> t = make_embedded_shader_sources();
        // GLSL wants the version directive ahead of all other code. The static initialiser runs
        // once, so the prefix cannot be added twice.
        for (ShaderFile& f : t) f.source = "#version 330 core\n" + f.source;
        return t;
    }();
    return table;
}

// Called only for its side effect of building the table; later calls find it already built.
void preprocess_shaders() {
    embedded_shader_sources();
}

// A failed stage does not stop the work: the remaining entries are still compiled, the program is
// still linked, and the record is stored and returned along with false. Callers must therefore
// test the result, not the pointer.
bool create_shader(std::span<const ShaderFile> entries, Shader** out) {
    auto shader = std::make_unique<Shader>();
    std::vector<GLuint> ids;
    bool ok = true;
    std::string last_link_message;
    for (const ShaderFile& entry : entries) {
        GLenum type = gl_stage(entry.stage);
        GLuint id = TF_GL(glCreateShader, type);
        const char* src = entry.source.c_str();
        GLint len = static_cast<GLint>(entry.source.size());
        TF_GL(glShaderSource, id, 1, &src, &len);
        TF_GL(glCompileShader, id);
        GLint status = 0;
        TF_GL(glGetShaderiv, id, GL_COMPILE_STATUS, &status);
        if (!status) {
            ok = false;
            log_shader_failure(shader_info_log(id), stage_name(type), last_link_message,
                               stage_name(type));
        }
        ids.push_back(id);
        // Filed by stage value, so a fragment entry lands in stages[1] wherever it stood in the
        // span; two entries of one stage leave the later one here.
        shader->stages[static_cast<std::size_t>(entry.stage)] = entry;
    }
    GLuint program = TF_GL(glCreateProgram);
    for (GLuint id : ids) TF_GL(glAttachShader, program, id);
    TF_GL(glLinkProgram, program);
    GLint linked = 0;
    TF_GL(glGetProgramiv, program, GL_LINK_STATUS, &linked);
    if (!linked) {
        ok = false;
        last_link_message = program_info_log(program);
        log_shader_failure("", "GL_PROGRAM", last_link_message, "GL_PROGRAM");
    }
    shader->program = program;
    // An attached shader is only flagged for deletion, and GL frees it when the program goes. The
    // linked program does not need it to run.
    for (GLuint id : ids) TF_GL(glDeleteShader, id);
    g_shader_list.push_back(std::move(shader));
    if (out) *out = g_shader_list.back().get();
    return ok;
}

std::size_t shader_list_size() {
    return g_shader_list.size();
}

void shader_list_free() {
    // The programs live on with the context; only the list is let go.
    for (auto& s : g_shader_list) g_retired_shaders.push_back(std::move(s));
    // Moving left null owners behind; clearing drops them and brings the list size back to zero.
    g_shader_list.clear();
}

// Binding comes first because glUniform calls act on the current program. The projection is read
// afresh here, so a changed one reaches a program at its next use.
void use_shader(const Shader& s) {
    TF_GL(glUseProgram, s.program);
    set_mat4f(s, engine.projection);
}

void set_mat4f(const Shader& s, const Mat4f& m) {
    set_mat4f(s, "projection", m);
}

// GL_FALSE hands the floats over untransposed, so GL reads them column by column.
void set_mat4f(const Shader& s, const char* name, const Mat4f& m) {
    TF_GL(glUniformMatrix4fv, uniform_location(s, name), 1, GL_FALSE, m.data());
}

void set_int(const Shader& s, const char* name, std::int32_t value) {
    TF_GL(glUniform1i, uniform_location(s, name), value);
}

void set_vec4f(const Shader& s, const char* name, Vec4f v) {
    TF_GL(glUniform4f, uniform_location(s, name), v[0], v[1], v[2], v[3]);
}

void set_vec4fv(const Shader& s, const char* name, const Vec4f& v) {
    TF_GL(glUniform4fv, uniform_location(s, name), 1, v.data());
}

}  // namespace quarn
