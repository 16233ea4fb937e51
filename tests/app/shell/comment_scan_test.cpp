// No comment copies the step numbers of a procedure the reader cannot see (a bare number
// with a dot, or a dotted pair before a title): a step of a long function gets a short name
// instead. A scan of the comments of every source, test, benchmark, tool, script and CMake
// file.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"

namespace tf {
namespace {

struct Comment {
    int line = 0;       // 1-based
    std::string text;   // after the comment marker
    bool first = true;  // the first line of its comment block
};

bool comment_ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The comments of C++ source `s`, line by line; string, raw string and character literals
// are skipped. A line comment continues the block of the line above when that line holds
// nothing but a comment; the lines after the first of a /* */ comment continue it.
std::vector<Comment> cpp_comments(std::string_view s) {
    std::vector<Comment> out;
    int line = 1;
    int last_comment_only_line = 0;  // the last line that held nothing but a line comment
    bool code_on_line = false;
    std::size_t i = 0;
    auto newline = [&] {
        ++line;
        code_on_line = false;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            newline();
            ++i;
        } else if (s.substr(i, 2) == "//") {
            std::size_t end = s.find('\n', i);
            if (end == std::string_view::npos) end = s.size();
            const bool first = code_on_line || last_comment_only_line != line - 1;
            out.push_back({line, std::string(s.substr(i + 2, end - i - 2)), first});
            if (!code_on_line) last_comment_only_line = line;
            i = end;
        } else if (s.substr(i, 2) == "/*") {
            std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) end = s.size();
            std::string_view body = s.substr(i + 2, end - i - 2);
            bool first = true;
            for (std::size_t from = 0;;) {
                std::size_t nl = body.find('\n', from);
                std::string_view part = body.substr(
                    from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
                if (!first) {
                    while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
                        part.remove_prefix(1);
                    if (!part.empty() && part.front() == '*') part.remove_prefix(1);
                }
                out.push_back({line, std::string(part), first});
                first = false;
                if (nl == std::string_view::npos) break;
                newline();
                from = nl + 1;
            }
            i = end + 2;
            code_on_line = true;
        } else if (c == '"') {
            // The identifier characters before the quote: a raw string's prefix ends in R.
            std::size_t p = i;
            while (p > 0 && comment_ident_char(s[p - 1])) --p;
            const std::string_view prefix = s.substr(p, i - p);
            if (!prefix.empty() && prefix.back() == 'R') {
                const std::size_t open = s.find('(', i + 1);
                const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
                std::size_t end = s.find(close, open);
                end = end == std::string_view::npos ? s.size() : end + close.size();
                for (std::size_t k = i; k < end; ++k) line += s[k] == '\n';
                i = end;
            } else {
                for (++i; i < s.size() && s[i] != '"' && s[i] != '\n'; ++i) {
                    if (s[i] == '\\') ++i;
                }
                if (i < s.size() && s[i] == '"') ++i;
            }
            code_on_line = true;
        } else if (c == '\'') {
            // A digit separator (1'000'000) follows a number, a character literal anything else.
            std::size_t p = i;
            while (p > 0 && comment_ident_char(s[p - 1])) --p;
            if (p < i && std::isdigit(static_cast<unsigned char>(s[p]))) {
                ++i;
            } else {
                for (++i; i < s.size() && s[i] != '\'' && s[i] != '\n'; ++i) {
                    if (s[i] == '\\') ++i;
                }
                if (i < s.size() && s[i] == '\'') ++i;
            }
            code_on_line = true;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) code_on_line = true;
            ++i;
        }
    }
    return out;
}

// The comments of a CMake, Python or shell file: the lines that start with '#' (not "#!").
std::vector<Comment> script_comments(std::string_view s) {
    std::vector<Comment> out;
    int line = 0;
    int last = -1;
    for (std::size_t from = 0; from <= s.size();) {
        ++line;
        std::size_t nl = s.find('\n', from);
        if (nl == std::string_view::npos) nl = s.size();
        std::string_view l = s.substr(from, nl - from);
        const std::size_t start = l.find_first_not_of(" \t");
        if (start != std::string_view::npos && l[start] == '#' && l.substr(start, 2) != "#!") {
            out.push_back({line, std::string(l.substr(start + 1)), last != line - 1});
            last = line;
        }
        from = nl + 1;
    }
    return out;
}

// A comment that starts with a step number: "8.", "17.4", "2-4.", "7., 8.", "1.5 / 2.". A
// number with no point ("1-12", "4 px") and a decimal below 1 ("0.5 px") are not steps.
bool starts_with_step_number(const std::string& text) {
    static const std::regex STEP(
        R"(^\s*([1-9][0-9]*(?:\.[0-9]+)*\.?(?:\s*[-,/]\s*[0-9]+(?:\.[0-9]+)*\.?)*)(?:\s|$))");
    std::smatch m;
    return std::regex_search(text, m, STEP) && m[1].str().find('.') != std::string::npos;
}

// The comment lines that start with a step number. The items of a numbered list inside a
// comment that starts in words are prose the reader sees in full; in a block that starts with
// a step, every numbered line is a step.
std::vector<Comment> step_comments(const std::vector<Comment>& comments) {
    std::vector<Comment> found;
    bool block_of_steps = false;
    for (const Comment& c : comments) {
        const bool step = starts_with_step_number(c.text);
        if (c.first) block_of_steps = step;
        if (step && block_of_steps) found.push_back(c);
    }
    return found;
}

// `sample` with "~~" and "~*" turned into the comment marks "//" and "/*".
std::string with_comment_marks(std::string sample) {
    for (std::size_t i = 0; (i = sample.find('~', i)) != std::string::npos;) {
        if (i + 1 < sample.size() && (sample[i + 1] == '~' || sample[i + 1] == '*')) {
            sample[i] = '/';
            if (sample[i + 1] == '~') sample[i + 1] = '/';
            i += 2;
        } else {
            ++i;
        }
    }
    return sample;
}

TEST(CommentScan, FindsStepNumbersInCommentsOnly) {
    // The sample writes "~~" and "~*" for the comment marks, so that its own lines are no
    // step comments of this file.
    const std::vector<Comment> found =
        step_comments(cpp_comments(with_comment_marks(R"src(int a = 1;
    ~~ 8.
    ~~ 17.4 The row.
    f();  ~~ 3.
    ~~ 2-4. Tab width and the line index.
    ~~ 7., 8.
    ~* 5.1 In a block. */
    auto s = "~~ 9. in a literal";
    auto r = R"x(
        ~~ 10. in a raw literal
    )x";
    long n = 1'000'000;  ~~ 1,000,000 is no step
    char q = '"';  ~~ 11. after a quote character
    ~~ A list in a comment:
    ~~   1. is prose, the reader sees it all;
    ~~ 0.5 px, 4 px, 1-12 and 2100-01-01 are figures, not steps.
    g();
    ~~ 12.
    ~* The steps:
       1. are prose here too. */
)src")));
    std::vector<int> lines;
    for (const Comment& c : found) lines.push_back(c.line);
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 6, 7, 13, 18}));

    const std::vector<Comment> script =
        step_comments(script_comments("#!/bin/sh\n# 1. Build\nx=1  # 2. not a comment line\n"
                                      "# The steps:\n#   1. configure\ny=2\n  # 3.4\n"));
    ASSERT_EQ(script.size(), 2u);
    EXPECT_EQ(script[0].line, 2);
    EXPECT_EQ(script[1].line, 7);
}

// Figures that happen to look like a step number; each is a justified exception.
struct Exception {
    const char* file;
    const char* text;  // the start of the comment, after the marker and its spaces
};
constexpr Exception EXCEPTIONS[] = {
    {"tests/app/logic/response_text_test.cpp", "9.999 KB"},  // a size, rounded up to 10
};

bool excepted(const std::string& file, const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t");
    const std::string_view t =
        start == std::string::npos ? std::string_view{} : std::string_view(text).substr(start);
    for (const Exception& e : EXCEPTIONS) {
        if (file == e.file && t.starts_with(e.text)) return true;
    }
    return false;
}

TEST(CommentScan, NoCommentStartsWithAStepNumber) {
    namespace fs = std::filesystem;
    const fs::path root = TF_SOURCE_DIR;
    std::vector<fs::path> files;
    for (const char* dir : {"app", "engine", "base", "tests", "tools", "bench", "scripts"}) {
        if (!fs::exists(root / dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    files.push_back(root / "CMakeLists.txt");
    files.push_back(root / "Makefile");
    std::size_t scanned = 0;
    std::vector<std::string> found;
    for (const fs::path& path : files) {
        const std::string ext = path.extension().string();
        const std::string name = path.filename().string();
        const bool cpp = ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".cc";
        std::string text;
        bool script = ext == ".py" || ext == ".sh" || ext == ".cmake" || name == "CMakeLists.txt" ||
                      name == "Makefile";
        if (!cpp && !script && ext.empty()) {
            text = test::read_file(path);
            script = text.starts_with("#!");
        }
        if (!cpp && !script) continue;
        if (text.empty()) text = test::read_file(path);
        ++scanned;
        const std::string file = fs::relative(path, root).string();
        for (const Comment& c : step_comments(cpp ? cpp_comments(text) : script_comments(text))) {
            if (excepted(file, c.text)) continue;
            found.push_back(file + ":" + std::to_string(c.line) + ": " + c.text);
        }
    }
    // The scan really reads the tree.
    EXPECT_GE(scanned, 300u);
    for (const std::string& f : found) {
        ADD_FAILURE() << f << "\n  a step number: name the step in words, or drop the comment";
    }
}

}  // namespace
}  // namespace tf
