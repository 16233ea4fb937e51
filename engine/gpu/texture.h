// Textures from encoded images (PNG through libpng's simplified API). Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quarn {

// Decoded pixels, 1 to 4 channels of 8 bits, rows top to bottom.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::string pixels;  // width * height * channels bytes
};

// Decodes a PNG keeping its channel count (grey, grey+alpha, RGB, RGBA). False with the
// decoder's message in `error`.
bool decode_png(std::span<const std::uint8_t> bytes, Image* image, std::string* error);

// Uploads an image: 1 channel GL_RED, 2 GL_RG, 3 GL_RGB, else GL_RGBA; repeat wrapping,
// trilinear minification, mipmaps. Unpack alignment 1 during the upload, 4 afterwards.
std::uint32_t load_texture_from_image(const Image& image);

// Decodes and uploads; 0 (after logging "Failed to load embedded texture:" and the
// decoder's message) when the bytes are no image.
std::uint32_t load_texture_from_memory(std::span<const std::uint8_t> bytes,
                                       std::string* error = nullptr);

// Deletes a texture made by the calls above (0 does nothing); the GL context must still exist.
void free_texture(std::uint32_t texture);

// Advanced by every texture made or freed here, and by texture_contents_changed: pixels
// drawn from a texture earlier may no longer be what drawing it now gives.
std::uint64_t texture_generation();
// Tells that texels a drawn image may read were changed outside the calls above.
void texture_contents_changed();

}  // namespace quarn
