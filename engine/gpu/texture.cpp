/*
 * Decodes PNG bytes into tightly packed 8-bit pixels and uploads them as mipmapped 2D textures.
 * Loading from memory chains the two steps and stops at a decoding error, before any GL call. A
 * global generation counter advances with uploads, deletions and outside reports of changed
 * texels, so that users of earlier drawn pixels can tell they may be stale.
 */
#include "engine/gpu/texture.h"

#include <png.h>

#include <memory>

#include "engine/platform/gl_check.h"
#include "engine/platform/quarn_log.h"

namespace quarn {
namespace {

// Runs on every way out of decode_png, so libpng's own state is released after an early failure
// too.
struct PngImageDeleter {
    void operator()(png_image* image) const {
        png_image_free(image);
        delete image;
    }
};

}  // namespace

bool decode_png(std::span<const std::uint8_t> bytes, Image* image, std::string* error) {
    std::unique_ptr<png_image, PngImageDeleter> png(new png_image{});
    png->version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size())) {
        if (error) *error = png->message;
        return false;
    }
    // Keep the channel count: grey stays one channel, grey with alpha two.
    std::uint32_t channels = PNG_IMAGE_SAMPLE_CHANNELS(png->format);
    // Palette images are expanded to real colours, with a fourth channel only if the palette has
    // alpha.
    if (png->format & PNG_FORMAT_FLAG_COLORMAP)
        channels = (png->format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
    switch (channels) {
        case 1:
            png->format = PNG_FORMAT_GRAY;
            break;
        case 2:
            png->format = PNG_FORMAT_GA;
            break;
        case 3:
            png->format = PNG_FORMAT_RGB;
            break;
        default:
            png->format = PNG_FORMAT_RGBA;
            channels = 4;
            break;
    }
    Image out;
    out.width = png->width;
    out.height = png->height;
    out.channels = channels;
    // The size macro reads the format, so the format must be settled first: 100 by 50 in RGB gives
    // 15000 bytes.
    out.pixels.resize(PNG_IMAGE_SIZE(*png));
    // A row stride of 0 asks for rows without padding, which the upload relies on. The caller's
    // image is assigned only after this succeeds, so a failure leaves it untouched.
    if (!png_image_finish_read(png.get(), nullptr, out.pixels.data(), 0, nullptr)) {
        if (error) *error = png->message;
        return false;
    }
    *image = std::move(out);
    return true;
}

namespace {
std::uint64_t g_texture_generation = 1;
}  // namespace

std::uint64_t texture_generation() {
    return g_texture_generation;
}

void texture_contents_changed() {
    ++g_texture_generation;
}

std::uint32_t load_texture_from_image(const Image& image) {
    // A new texture may take the name of one freed earlier, with other pixels.
    texture_contents_changed();
    GLenum format = GL_RGBA;
    switch (image.channels) {
        case 1:
            format = GL_RED;
            break;
        case 2:
            format = GL_RG;
            break;
        case 3:
            format = GL_RGB;
            break;
        default:
            format = GL_RGBA;
            break;
    }
    // Rows are packed: three RGB pixels take 9 bytes, but GL's default alignment of 4 would step
    // 12 and skew the picture.
    TF_GL(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
    GLuint texture = 0;
    TF_GL(glGenTextures, 1, &texture);
    TF_GL(glBindTexture, GL_TEXTURE_2D, texture);
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    TF_GL(glTexImage2D, GL_TEXTURE_2D, 0, static_cast<GLint>(format),
          static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0, format,
          GL_UNSIGNED_BYTE, image.pixels.data());
    // The minifying filter reads mipmaps; without them the texture would be incomplete and not
    // sample properly.
    TF_GL(glGenerateMipmap, GL_TEXTURE_2D);
    TF_GL(glPixelStorei, GL_UNPACK_ALIGNMENT, 4);
    return texture;
}

std::uint32_t load_texture_from_memory(std::span<const std::uint8_t> bytes, std::string* error) {
    Image image;
    std::string message;
    if (!decode_png(bytes, &image, &message)) {
        quarn_log(LogLevel::Error, "Failed to load embedded texture:", message);
        if (error) *error = message;
        return 0;
    }
    return load_texture_from_image(image);
}

void free_texture(std::uint32_t texture) {
    // Leaving early also keeps the generation unchanged, so freeing nothing makes nothing stale.
    if (texture == 0) return;
    const GLuint name = texture;
    TF_GL(glDeleteTextures, 1, &name);
    texture_contents_changed();
}

}  // namespace quarn
