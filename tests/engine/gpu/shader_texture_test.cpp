// The shader table's preparation and PNG decoding (no GL needed).
#include <gtest/gtest.h>
#include <png.h>

#include "engine/gpu/shader.h"
#include "engine/gpu/texture.h"
#include "tests/engine/platform/fixture.h"

namespace quarn::test {
namespace {

// Preparing twice must give the same text as preparing once, so both calls come before the checks
// on the whole table.
TEST(Shaders, VersionLineIsPutInFrontExactlyOnce) {
    preprocess_shaders();
    preprocess_shaders();
    for (int i = 0; i < SHADER_FILE_COUNT; ++i) {
        const std::string& src = embedded_shader_sources()[static_cast<std::size_t>(i)].source;
        // With a start position of 0, rfind can match only at index 0, which makes this a prefix
        // test.
        EXPECT_EQ(src.rfind("#version 330 core\n", 0), 0u) << i;
        // Starting at index 1 steps over the directive just checked, so a hit here means a second
        // one was added.
        EXPECT_EQ(src.find("#version", 1), std::string::npos) << i;
        EXPECT_TRUE(embedded_shader_sources()[static_cast<std::size_t>(i)].path.empty());
    }
    EXPECT_EQ(embedded_shader(ShaderFileType::UI_VERT).stage, ShaderStage::Vertex);
    EXPECT_EQ(embedded_shader(ShaderFileType::COLOR_CHOOSER).stage, ShaderStage::Fragment);
}

using ShadersHeadless = HeadlessEngine;
TEST_F(ShadersHeadless, SecondInitDoesNotPrepareAgain) {
    // The engine is taken down and started again inside the test, so the shader table goes through
    // another start in the same process. A second preparation would leave a #version past index 0.
    deinit();
    init_with_backend("again", std::make_unique<HeadlessBackend>());
    const std::string& src = embedded_shader(ShaderFileType::UI_FRAG).source;
    EXPECT_EQ(src.find("#version", 1), std::string::npos);
}

std::vector<std::uint8_t> encode(std::uint32_t w, std::uint32_t h, std::uint32_t format,
                                 const std::vector<std::uint8_t>& pixels) {
    // The braces zero the struct, as libpng's simplified API expects of its opaque pointer and of
    // the fields not set here.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call writes into a buffer
    // of that size. A row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

TEST(Png, DecodeKeepsTheChannelCount) {
    struct Case {
        std::uint32_t format;
        std::uint32_t channels;
    };
    const Case cases[] = {
        {PNG_FORMAT_GRAY, 1}, {PNG_FORMAT_GA, 2}, {PNG_FORMAT_RGB, 3}, {PNG_FORMAT_RGBA, 4}};
    for (const Case& c : cases) {
        // At most 3 * 2 * 4 = 24 bytes, the last of them 23 * 9 = 207, so no value wraps and
        // swapped channels or rows show up.
        std::vector<std::uint8_t> pixels(3 * 2 * c.channels);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 9);
        Image image;
        std::string error;
        ASSERT_TRUE(decode_png(encode(3, 2, c.format, pixels), &image, &error)) << error;
        EXPECT_EQ(image.channels, c.channels);
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.end()), pixels);
    }
}

TEST(Png, BrokenBytesReportTheDecoderError) {
    std::vector<std::uint8_t> bytes =
        encode(4, 4, PNG_FORMAT_RGBA, std::vector<std::uint8_t>(64, 7));
    bytes.resize(bytes.size() / 2);
    Image image;
    std::string error;
    EXPECT_FALSE(decode_png(bytes, &image, &error));
    EXPECT_FALSE(error.empty());
    // Only the result is checked, since error may still hold the text of the call before.
    EXPECT_FALSE(decode_png({}, &image, &error));
}

}  // namespace
}  // namespace quarn::test
