// The About dialog's licence list against what the program is really made of: the linker's map
// of the release program (which static archives it took members from), its shared libraries
// (readelf), and the data files the build compiles into it. Every library and file inside
// the program has an entry with its licence, and what an entry says of its library holds
// (FriBidi, under the LGPL, is a shared library the user may replace), and the program carries
// each entry's whole licence text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/about_dialog.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace tf::testing {
namespace {

namespace fs = std::filesystem;

// What went into one program.
struct ProgramContents {
    std::set<std::string> archives;  // static archives it took members from, full paths
    std::set<std::string> needed;    // its shared libraries (DT_NEEDED), as "libfoo.so.1"
    std::set<std::string> embedded;  // data files compiled into it, full paths
};

// The archives of a GNU ld map's "Archive member included" section: each entry starts at
// the line's first column as "archive(member)", the file and symbol that wanted it follow.
std::set<std::string> archives_of_map(const std::string& map) {
    std::set<std::string> out;
    std::istringstream in(map);
    std::string line;
    bool in_section = false;
    while (std::getline(in, line)) {
        if (line.starts_with("Archive member included")) {
            in_section = true;
            continue;
        }
        if (!in_section || line.empty() || line[0] == ' ') continue;
        const std::size_t open = line.find('(');
        // The next section ("Merging program properties", "Discarded input sections", ...).
        if (open == std::string::npos || line.find(' ') < open) break;
        out.insert(line.substr(0, open));
    }
    return out;
}

std::set<std::string> needed_of_readelf(const std::string& dynamic) {
    std::set<std::string> out;
    std::istringstream in(dynamic);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const std::size_t a = line.find('[');
        const std::size_t b = line.find(']', a);
        if (a != std::string::npos && b != std::string::npos) {
            out.insert(line.substr(a + 1, b - a - 1));
        }
    }
    return out;
}

// "libsqlite3.a" and "libsqlite3.so.0" name the library "sqlite3".
std::string library_of(std::string_view file) {
    file = file.substr(file.rfind('/') + 1);
    if (file.starts_with("lib")) file.remove_prefix(3);
    const std::size_t so = file.find(".so");
    if (so != std::string_view::npos) return std::string(file.substr(0, so));
    if (file.ends_with(".a")) file.remove_suffix(2);
    return std::string(file);
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool names(const LicenceTab& tab, std::string_view file) {
    for (const std::string& w : words(tab.files)) {
        if (w == file) return true;
    }
    return false;
}

// The toolchain's own runtime archives: their licences (the GCC Runtime Library Exception,
// glibc's exception for libc_nonshared) ask for no notice in a program linked with them.
bool toolchain_runtime(std::string_view archive) {
    const std::string_view file = archive.substr(archive.rfind('/') + 1);
    return file == "libgcc.a" || file == "libgcc_eh.a" || file == "libc_nonshared.a";
}

// Everything the licence list gets wrong about `program`, one line each; empty when it names
// every library and file inside the program and each entry's claim holds. Our own archives
// are those the build made (relative paths in the map, or under `build_dir`); our own data
// files are under `own_assets`.
std::vector<std::string> licence_list_faults(const ProgramContents& program,
                                             std::span<const LicenceTab> tabs,
                                             const std::string& build_dir,
                                             const std::string& own_assets) {
    std::vector<std::string> faults;
    std::set<std::string> archived;
    for (const std::string& a : program.archives) {
        if (!a.starts_with('/') || a.starts_with(build_dir + "/") || toolchain_runtime(a)) {
            continue;
        }
        const std::string library = library_of(a);
        archived.insert(library);
        bool named = false;
        for (const LicenceTab& t : tabs) {
            named = named || (t.link == LicenceLink::Static && names(t, library));
        }
        if (!named) faults.push_back("inside the program, not in the licence list: " + a);
    }
    std::set<std::string> shared;
    for (const std::string& n : program.needed) shared.insert(library_of(n));
    std::set<std::string> embedded;
    for (const std::string& e : program.embedded) {
        const std::string file = fs::path(e).filename().string();
        embedded.insert(file);
        if (e.starts_with(own_assets + "/")) continue;
        bool named = false;
        for (const LicenceTab& t : tabs) {
            named = named || (t.link == LicenceLink::Embedded && names(t, file));
        }
        if (!named) faults.push_back("compiled into the program, not in the licence list: " + e);
    }
    for (const LicenceTab& t : tabs) {
        const std::string name(t.name);
        if (words(t.files).empty()) faults.push_back(name + ": names no library or file");
        // The whole licence goes with every copy: the notice and disclaimer that BSD, MIT and
        // ISC licences ask for, with the library's name above them.
        if (t.text.find(t.name) == std::string_view::npos)
            faults.push_back(name + ": has no licence text of its own");
        for (const std::string& f : words(t.files)) {
            switch (t.link) {
                case LicenceLink::Shared:
                    if (!shared.contains(f))
                        faults.push_back(name + ": not a shared library of it");
                    if (archived.contains(f))
                        faults.push_back(name + ": linked in, not replaceable");
                    break;
                case LicenceLink::Opened:
                    if (shared.contains(f) || archived.contains(f)) {
                        faults.push_back(name + ": linked, not opened while it runs");
                    }
                    break;
                case LicenceLink::Static:
                    if (!archived.contains(f) && !shared.contains(f)) {
                        faults.push_back(name + ": not linked at all");
                    }
                    break;
                case LicenceLink::Embedded:
                    if (!embedded.contains(f))
                        faults.push_back(name + ": " + f + " is not compiled in");
                    break;
            }
        }
    }
    return faults;
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.insert(line);
    }
    return out;
}

TEST(LicenceList, NamesEveryLibraryAndFileInsideTheProgram) {
    const fs::path build(TF_BINARY_DIR);
    const std::string map = test::read_file(build / "tallowfern.map");
    ASSERT_FALSE(map.empty()) << "the release program's link map: " << build / "tallowfern.map";
    const test::ProcessResult elf =
        test::run_process({"readelf", "--dynamic", (build / "tallowfern").string()});
    ASSERT_EQ(elf.exit_code, 0) << elf.err;

    ProgramContents program;
    program.archives = archives_of_map(map);
    program.needed = needed_of_readelf(elf.out);
    program.embedded = lines_of(test::read_file(build / "tallowfern_embedded.txt"));
    // The readers found what any link of the program has.
    ASSERT_TRUE(program.archives.contains(build.string() + "/app/libtf_shell.a") ||
                program.archives.contains("app/libtf_shell.a"));
    ASSERT_TRUE(program.needed.contains("libc.so.6"));
    ASSERT_FALSE(program.embedded.empty());

    const std::vector<std::string> faults =
        licence_list_faults(program, LICENCE_TABS, build.string(), TF_SOURCE_DIR "/assets");
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

// The check itself fails on each kind of fault, with the library or file in its message.
TEST(LicenceList, TheCheckFindsEachKindOfFault) {
    const std::string b = "/b";
    const std::string own = "/src/assets";
    const LicenceTab tabs[] = {
        {"Shared", "", "", "", LicenceLink::Shared, "fribidi", "Shared\nPermission..."},
        {"Opened", "", "", "", LicenceLink::Opened, "curl", "Opened\nPermission..."},
        {"Static", "", "", "", LicenceLink::Static, "sqlite3", "Static\nPermission..."},
        {"Embedded", "", "", "", LicenceLink::Embedded, "font.woff2", "Embedded\nPermission..."},
    };
    const ProgramContents sound{{"/usr/lib/libsqlite3.a", "app/libtf_shell.a",
                                 "/b/base/libtf_base.a", "/usr/lib/libc_nonshared.a"},
                                {"libfribidi.so.0", "libc.so.6"},
                                {"/fonts/font.woff2", "/src/assets/logo.png"}};
    EXPECT_TRUE(licence_list_faults(sound, tabs, b, own).empty());

    struct Case {
        const char* what;
        ProgramContents program;
        const char* fault;
    };
    const Case cases[] = {
        {"an archive nobody names",
         {{"/usr/lib/libsqlite3.a", "/usr/lib/libcmark.a"}, sound.needed, sound.embedded},
         "libcmark.a"},
        {"a shared library linked in",
         {{"/usr/lib/libsqlite3.a", "/usr/lib/libfribidi.a"}, {"libc.so.6"}, sound.embedded},
         "Shared: linked in"},
        {"a library opened at run time linked instead",
         {sound.archives, {"libfribidi.so.0", "libcurl.so.4"}, sound.embedded},
         "Opened: linked"},
        {"a listed library no longer linked",
         {{"app/libtf_shell.a"}, sound.needed, sound.embedded},
         "Static: not linked"},
        {"a third-party file compiled in",
         {sound.archives, sound.needed, {"/fonts/font.woff2", "/fonts/other.ttf"}},
         "other.ttf"},
        {"a listed file no longer compiled in",
         {sound.archives, sound.needed, {"/src/assets/logo.png"}},
         "font.woff2 is not compiled in"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> faults = licence_list_faults(c.program, tabs, b, own);
        const bool found = std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
            return f.find(c.fault) != std::string::npos;
        });
        EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(faults);
    }
    // An entry without its licence text, or with another library's.
    for (const std::string_view text :
         {std::string_view(), std::string_view("Other\nPermission")}) {
        LicenceTab without[std::size(tabs)];
        std::copy(std::begin(tabs), std::end(tabs), without);
        without[2].text = text;
        const std::vector<std::string> faults = licence_list_faults(sound, without, b, own);
        EXPECT_EQ(faults, std::vector<std::string>{"Static: has no licence text of its own"});
    }
}

// What the program carries for cmark names every holder inside it: its authors, the holder
// of its UTF-8 code and the Unicode licence of its case-folding table.
TEST(LicenceList, CmarksEntryNamesEveryHolderInsideIt) {
    const LicenceTab* cmark = nullptr;
    for (const LicenceTab& t : LICENCE_TABS) {
        if (t.name == "cmark") cmark = &t;
    }
    ASSERT_NE(cmark, nullptr);
    for (const std::string_view holder :
         {"John MacFarlane", "Github, Inc.", "Vicent Mart\u00ed",
          "2009 Public Software Group e. V., Berlin, Germany", "2019 Unicode, Inc."}) {
        EXPECT_NE(cmark->copyright.find(holder), std::string_view::npos) << holder;
        EXPECT_NE(cmark->text.find(holder), std::string_view::npos) << holder;
    }
    for (const std::string_view words :
         {"utf8.c", "MIT (Expat) license", "Redistributions in binary form must reproduce",
          "Unicode license", "THE DATA FILES AND SOFTWARE ARE PROVIDED \"AS IS\""}) {
        EXPECT_NE(cmark->text.find(words), std::string_view::npos) << words;
    }
}

// The texts the program carries are the files under assets/licenses/, byte for byte.
TEST(LicenceList, TheProgramCarriesEveryLicenceFileWhole) {
    for (const LicenceTab& t : LICENCE_TABS) {
        const std::string file = test::read_file(fs::path(TF_SOURCE_DIR) / "assets/licenses" /
                                                 (std::string(t.name) + ".txt"));
        EXPECT_FALSE(file.empty()) << t.name;
        EXPECT_TRUE(t.text == file) << t.name;
    }
}

TEST(LicenceList, ReadsTheLinkersMapAndTheDynamicSection) {
    const std::string map =
        "Archive member included to satisfy reference by file (symbol)\n"
        "\n"
        "/usr/lib/x86_64-linux-gnu/libsqlite3.a(sqlite3.o)\n"
        "                              app/libtf_store.a(repository.cpp.o) (sqlite3_open_v2)\n"
        "app/libtf_store.a(repository.cpp.o)\n"
        "                              app/CMakeFiles/tallowfern.dir/shell/main.cpp.o (x)\n"
        "/usr/lib/x86_64-linux-gnu/libc_nonshared.a(atexit.oS) x.o (atexit)\n"
        "\n"
        "Merging program properties\n"
        "\n"
        "Linker script and memory map\n"
        "LOAD /usr/lib/x86_64-linux-gnu/libcmark.a(blocks.c.o)\n";
    EXPECT_EQ(archives_of_map(map),
              (std::set<std::string>{"/usr/lib/x86_64-linux-gnu/libsqlite3.a", "app/libtf_store.a",
                                     "/usr/lib/x86_64-linux-gnu/libc_nonshared.a"}));
    const std::string dynamic =
        " 0x0000000000000001 (NEEDED)             Shared library: [libfribidi.so.0]\n"
        " 0x0000000000000001 (NEEDED)             Shared library: [libSDL2-2.0.so.0]\n"
        " 0x000000000000000e (SONAME)             Library soname: [libx.so.1]\n";
    EXPECT_EQ(needed_of_readelf(dynamic),
              (std::set<std::string>{"libfribidi.so.0", "libSDL2-2.0.so.0"}));
    EXPECT_EQ(library_of("libSDL2-2.0.so.0"), "SDL2-2.0");
    EXPECT_EQ(library_of("/usr/lib/libsqlite3.a"), "sqlite3");
}

}  // namespace
}  // namespace tf::testing
