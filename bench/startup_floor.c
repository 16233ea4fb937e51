/* The platform floor of start-up: what any OpenGL program on SDL must do before its first
 * frame is on the screen, and nothing more. SDL's video start, a 1000x600 OpenGL 3.3 core
 * window and context, one shader pair, a clear, one triangle, the swap. It then logs the swap
 * the way the program does ("First frame swapped at <ns> ns" on the monotonic clock, into
 * quarn.log in the working folder) and ends, so that the start-up benchmarks can time both
 * alike.
 *
 *   bench_startup_floor        (under a display; exits 1 when a step fails)
 */
#include <SDL.h>
#include <epoxy/gl.h>
#include <stdio.h>
#include <time.h>

static const char* const VERTEX_SHADER =
    "#version 330 core\n"
    "layout(location = 0) in vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
static const char* const FRAGMENT_SHADER =
    "#version 330 core\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(0.9, 0.5, 0.2, 1.0); }\n";

static int fail(const char* step) {
    fprintf(stderr, "bench_startup_floor: %s failed: %s\n", step, SDL_GetError());
    SDL_Quit();
    return 1;
}

static GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    GLint ok = 0;
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok ? shader : 0;
}

int main(void) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("SDL_Init");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("startup floor", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 1000, 600,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) return fail("SDL_CreateWindow");
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return fail("SDL_GL_CreateContext");
    SDL_GL_SetSwapInterval(1);

    GLuint vs = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
    GLuint fs = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
    if (!vs || !fs) return fail("shader compile");
    GLuint program = glCreateProgram();
    GLint linked = 0;
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return fail("shader link");

    static const float triangle[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    GLuint vao = 0;
    GLuint vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), NULL);
    glEnableVertexAttribArray(0);

    glViewport(0, 0, 1000, 600);
    glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    SDL_GL_SwapWindow(window);

    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    FILE* log = fopen("quarn.log", "w");
    if (log) {
        fprintf(log, "First frame swapped at %lld ns\n",
                (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        fclose(log);
    }

    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
