// Build step: writes a font file as the plain font FreeType reads from it, so that a WOFF2
// file is unpacked (Brotli and the glyph table transform) once when the program is built
// instead of at every start.
//   tf_font_unwrap IN OUT
// A file that already is a plain font comes out byte for byte as it went in.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tf_font_unwrap IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad() || bytes.empty()) {
        std::fprintf(stderr, "tf_font_unwrap: cannot read %s\n", argv[1]);
        return 1;
    }
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 ||
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
        std::fprintf(stderr, "tf_font_unwrap: %s is not a font FreeType can read\n", argv[1]);
        return 1;
    }
    // Tag 0 asks for the whole font as FreeType holds it: the unpacked one for a WOFF2 file.
    FT_ULong length = 0;
    std::vector<unsigned char> plain;
    if (FT_Load_Sfnt_Table(face, 0, 0, nullptr, &length) == 0 && length > 0) {
        plain.resize(length);
        if (FT_Load_Sfnt_Table(face, 0, 0, plain.data(), &length) != 0) plain.clear();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (plain.empty()) {
        std::fprintf(stderr, "tf_font_unwrap: %s holds no font tables\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(plain.data()),
              static_cast<std::streamsize>(plain.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "tf_font_unwrap: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
