// Scans of the sources under app/: every text the program passes through i18n_get as a
// literal, or marks with i18n_noop for a later lookup, has a German entry; no transaction
// statement is written outside the store; screens leave writes to actions; nothing below
// the actions includes the application record.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/shell/localization.h"
#include "tests/support/files.h"

namespace tf {
namespace {

struct Found {
    std::string text;
    std::string where;  // file:line
};

bool ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Decodes the C++ string literal starting at s[i] (the opening quote or the R of a raw
// literal); i ends past it. False (with `error`) for escapes this scan does not know.
bool read_literal(std::string_view s, std::size_t& i, std::string& out, std::string& error) {
    if (s[i] == 'R') {
        std::size_t open = s.find('(', i + 2);
        std::string end = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
        std::size_t close = s.find(end, open);
        out += s.substr(open + 1, close - open - 1);
        i = close + end.size();
        return true;
    }
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '"':
            case '\'':
            case '\\':
            case '?':
                out += e;
                break;
            case 'x': {
                int v = 0;
                while (i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
                    char d = s[++i];
                    v = v * 16 + (std::isdigit(static_cast<unsigned char>(d))
                                      ? d - '0'
                                      : std::tolower(static_cast<unsigned char>(d)) - 'a' + 10);
                }
                out += static_cast<char>(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k) {
                        v = v * 8 + (s[++i] - '0');
                    }
                    out += static_cast<char>(v);
                    break;
                }
                error = std::string("unknown escape \\") + e;
                return false;
        }
    }
    ++i;  // the closing quote
    return true;
}

// Walks C++ source as the compiler reads it: comments, string and character literals and
// words, counting lines.
class SourceWalker {
public:
    explicit SourceWalker(std::string_view s) : s_(s) {}

    bool done() const { return i_ >= s_.size(); }
    int line() const { return line_; }

    void skip_space_and_comments() {
        while (i_ < s_.size()) {
            if (s_[i_] == '\n') {
                ++line_;
                ++i_;
            } else if (std::isspace(static_cast<unsigned char>(s_[i_]))) {
                ++i_;
            } else if (s_.substr(i_, 2) == "//") {
                i_ = s_.find('\n', i_);
                if (i_ == std::string_view::npos) i_ = s_.size();
            } else if (s_.substr(i_, 2) == "/*") {
                std::size_t end = s_.find("*/", i_ + 2);
                end = end == std::string_view::npos ? s_.size() : end + 2;
                advance_to(end);
            } else {
                return;
            }
        }
    }
    // Moves past white space, comments and string literals to the next piece of code; false
    // at the end of the source.
    bool to_code() {
        while (true) {
            skip_space_and_comments();
            if (done()) return false;
            if (!at_literal()) return true;
            std::string ignored, error;
            take_literal(ignored, error);
        }
    }
    bool at_literal() const {
        return i_ < s_.size() && (s_[i_] == '"' || (s_.substr(i_, 2) == "R\"" &&
                                                    (i_ == 0 || !ident_char(s_[i_ - 1]))));
    }
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void skip_char() { ++i_; }
    // Appends the literal here to `out`; false (with `error`) for escapes read_literal does
    // not know, and the walk then goes on after the opening quote.
    bool take_literal(std::string& out, std::string& error) {
        std::size_t start = i_;
        if (!read_literal(s_, i_, out, error)) {
            i_ = start + 1;
            return false;
        }
        for (std::size_t k = start; k < i_; ++k) line_ += s_[k] == '\n';
        return true;
    }
    // Skips what is here that is no comment and no string literal: a character literal, a
    // word (given back) or one other character.
    std::string_view take_other() {
        if (s_[i_] == '\'') {  // a character literal, such as '"'
            std::size_t close = s_.find('\'', i_ + (s_[i_ + 1] == '\\' ? 3 : 2));
            i_ = close == std::string_view::npos ? s_.size() : close + 1;
            return {};
        }
        if (!ident_char(s_[i_])) {
            ++i_;
            return {};
        }
        std::size_t start = i_;
        // A number may hold digit separators (1'000'000), which start no character literal.
        bool number = std::isdigit(static_cast<unsigned char>(s_[i_]));
        while (i_ < s_.size() && (ident_char(s_[i_]) || (number && s_[i_] == '\''))) ++i_;
        return s_.substr(start, i_ - start);
    }

private:
    void advance_to(std::size_t end) {
        for (; i_ < end; ++i_) line_ += s_[i_] == '\n';
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;
};

// The literal arguments of i18n_get( and i18n_noop( in `source`; adjacent literals are
// joined, comments and the insides of other literals are skipped, a call whose argument
// is not a literal is left out.
std::vector<Found> scan_source(std::string_view s, const std::string& file,
                               std::vector<std::string>& errors) {
    std::vector<Found> found;
    SourceWalker w(s);
    while (w.to_code()) {
        std::string_view word = w.take_other();
        if (word != "i18n_get" && word != "i18n_noop") continue;
        int call_line = w.line();
        w.skip_space_and_comments();
        if (!w.at('(')) continue;
        w.skip_char();
        w.skip_space_and_comments();
        if (!w.at_literal()) continue;  // a variable: its text is marked where it is defined
        std::string text, error;
        while (w.at_literal()) {
            if (!w.take_literal(text, error)) {
                errors.push_back(file + ":" + std::to_string(call_line) + ": " + error);
                break;
            }
            w.skip_space_and_comments();
        }
        if (error.empty()) found.push_back({text, file + ":" + std::to_string(call_line)});
    }
    return found;
}

// The string literals of `source` (adjacent ones joined) that are statements beginning,
// ending or rolling back a transaction or a savepoint, in any case of letters.
std::vector<Found> transaction_statements(std::string_view s, const std::string& file,
                                          std::vector<std::string>& errors) {
    static const std::regex statement(
        R"(^\s*(BEGIN(\s+(DEFERRED|IMMEDIATE|EXCLUSIVE))?(\s+TRANSACTION)?|)"
        R"(COMMIT(\s+TRANSACTION)?|END\s+TRANSACTION|)"
        R"(ROLLBACK(\s+TRANSACTION)?(\s+TO(\s+SAVEPOINT)?\s+\w+)?|)"
        R"(SAVEPOINT\s+\w+|RELEASE(\s+SAVEPOINT)?\s+\w+)\s*(;[\s\S]*)?$)",
        std::regex::icase);
    std::vector<Found> found;
    SourceWalker w(s);
    while (true) {
        w.skip_space_and_comments();
        if (w.done()) break;
        if (!w.at_literal()) {
            w.take_other();
            continue;
        }
        const int line = w.line();
        std::string text, error;
        while (w.at_literal()) {
            if (!w.take_literal(text, error)) {
                errors.push_back(file + ":" + std::to_string(line) + ": " + error);
                break;
            }
            w.skip_space_and_comments();
        }
        if (error.empty() && std::regex_search(text, statement)) {
            found.push_back({text, file + ":" + std::to_string(line)});
        }
    }
    return found;
}

// Every .cpp and .h under app/, with its path from the source folder.
template <typename F>
void for_each_app_source(F&& f) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TF_SOURCE_DIR) / "app")) {
        auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        f(fs::relative(entry.path(), TF_SOURCE_DIR).string(), test::read_file(entry.path()));
    }
}

TEST(SourceScan, ReadsLiteralsAsTheCompilerDoes) {
    std::vector<std::string> errors;
    auto found = scan_source(R"src(
        // i18n_get("in a comment") is not a call
        auto a = i18n_get("Delete \"%s\"?");
        auto b = i18n_get(  "Two "
                            /* between */ "parts\n");
        auto c = i18n_get(name);
        auto d = log("i18n_get(\"inside a literal\")");
        constexpr auto e = i18n_noop("Tab\tand \x41\101 and '\\'");
        long n = 1'000'000;  // digit separators
        auto f = my_i18n_get("not ours");
        auto g = i18n_get(R"(raw "text")");
    )src",
                             "sample.cpp", errors);
    EXPECT_TRUE(errors.empty());
    std::vector<std::string> texts;
    for (const Found& f : found) texts.push_back(f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Delete \"%s\"?", "Two parts\n",
                                               "Tab\tand AA and '\\'", "raw \"text\""}));
    EXPECT_EQ(found[1].where, "sample.cpp:4");
}

TEST(SourceScan, EveryTranslatedTextUnderAppHasAnEntry) {
    auto catalogue = catalogue_parse(embedded_catalogue_text());
    ASSERT_NE(catalogue, nullptr);
    std::vector<Found> found;
    std::vector<std::string> errors;
    for_each_app_source([&](const std::string& file, const std::string& source) {
        for (Found& f : scan_source(source, file, errors)) found.push_back(std::move(f));
    });
    EXPECT_TRUE(errors.empty()) << errors.front();
    bool saw_advice = false;
    for (const Found& f : found) {
        EXPECT_TRUE(catalogue->entries.contains(f.text))
            << f.where << ": no German entry for \"" << f.text << "\"";
        saw_advice |= f.text.find("\"Disable SSL Verification\" option in settings.\nOr") !=
                      std::string::npos;
    }
    // The scan really reads the sources: the texts of the model and of sending are there.
    EXPECT_GE(found.size(), 8u);
    EXPECT_TRUE(saw_advice);
}

TEST(SourceScan, FindsTransactionStatementsInLiterals) {
    struct Case {
        std::string_view literal;
        bool statement;
    };
    const Case cases[] = {
        {"BEGIN", true},
        {"BEGIN IMMEDIATE;", true},
        {"  begin deferred transaction ; ", true},
        {"COMMIT", true},
        {"end transaction", true},
        {"ROLLBACK;", true},
        {"ROLLBACK TO SAVEPOINT store_save;", true},
        {"SAVEPOINT store_save;", true},
        {"RELEASE store_save;", true},
        {"COMMIT; SELECT 1", true},
        {"Failed to begin transaction", false},
        {"store_save: COMMIT failed! Attempting rollback...", false},
        {"CREATE TRIGGER t BEFORE INSERT ON x BEGIN SELECT 1; END;", false},
        {"End", false},
        {"Release", false},
        {"Rollback the change", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> errors;
        const std::string source = "auto a = \"" + std::string(c.literal) + "\";";
        EXPECT_EQ(transaction_statements(source, "sample.cpp", errors).size(),
                  c.statement ? 1u : 0u)
            << c.literal;
        EXPECT_TRUE(errors.empty());
    }
    std::vector<std::string> errors;
    auto found = transaction_statements(R"src(
        // execute(db, "COMMIT") in a comment is no statement
        execute(db, "BEGIN "
                    "IMMEDIATE");
        log("a literal holding \"ROLLBACK\" as a word");
    )src",
                                        "sample.cpp", errors);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "BEGIN IMMEDIATE");
    EXPECT_EQ(found[0].where, "sample.cpp:3");
}

// Transactions go through the store's one transaction type, which rolls back what is not
// committed: no statement that begins, commits or rolls back one is written anywhere else.
TEST(SourceScan, TransactionStatementsOnlyInTheStore) {
    std::vector<std::string> errors;
    std::size_t in_store = 0;
    for_each_app_source([&](const std::string& file, const std::string& source) {
        const auto found = transaction_statements(source, file, errors);
        if (file.starts_with("app/store/")) {
            in_store += found.size();
            return;
        }
        for (const Found& f : found) {
            ADD_FAILURE() << f.where << ": \"" << f.text
                          << "\" outside app/store: use StoreTransaction (app/store/transaction.h)";
        }
    });
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The scan really reads the sources: the transaction type's own statements are found.
    EXPECT_GE(in_store, 4u);
}

// The names called in `source` (an identifier, a qualified one by its last part, followed
// by an opening parenthesis), each with its line; comments and literals are skipped.
std::vector<Found> scan_calls(std::string_view s, const std::string& file) {
    std::vector<Found> found;
    SourceWalker w(s);
    while (w.to_code()) {
        const int line = w.line();
        const std::string_view word = w.take_other();
        if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) continue;
        w.skip_space_and_comments();
        if (w.at('(')) found.push_back({std::string(word), file + ":" + std::to_string(line)});
    }
    return found;
}

// What a screen leaves to an action: saving the workspaces, sending, and the store itself.
bool screen_may_not_call(std::string_view name) {
    return name == "save_workspaces" || name == "send_request" || name == "ensure_store_open" ||
           name.starts_with("store_") || name.starts_with("sqlite3");
}

TEST(SourceScan, FindsCallsOutsideCommentsAndLiterals) {
    const std::vector<Found> calls = scan_calls(R"src(
        // save_workspaces() in a comment is no call
        log("send_request(r) inside a literal");
        tf::save_workspaces ();
        if (store_load(db, out)) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        bool loaded = state.records.store_loaded;  // a field, not a call
        const char quote = '"'; send_request(r, context);
    )src",
                                                "sample.cpp");
    std::vector<std::string> flagged;
    for (const Found& f : calls) {
        if (screen_may_not_call(f.text)) flagged.push_back(f.text + " " + f.where);
    }
    EXPECT_EQ(flagged,
              (std::vector<std::string>{"save_workspaces sample.cpp:4", "store_load sample.cpp:5",
                                        "sqlite3_exec sample.cpp:5", "send_request sample.cpp:7"}));
}

// Screens draw and dispatch: every write goes through one action of app/actions, which
// saves, sends or reaches the store; no file of the shell or the views does so itself.
TEST(SourceScan, ScreensLeaveSavingSendingAndTheStoreToActions) {
    namespace fs = std::filesystem;
    std::vector<std::string> flagged;
    std::size_t scanned = 0;
    for (const char* folder : {"app/shell", "app/views"}) {
        for (const auto& entry :
             fs::recursive_directory_iterator(fs::path(TF_SOURCE_DIR) / folder)) {
            auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::string file = fs::relative(entry.path(), TF_SOURCE_DIR).string();
            ++scanned;
            for (const Found& f : scan_calls(test::read_file(entry.path()), file)) {
                if (screen_may_not_call(f.text)) flagged.push_back(f.where + ": " + f.text);
            }
        }
    }
    EXPECT_GE(scanned, 40u) << "the scan reads the screens' sources";
    std::string list;
    for (const std::string& f : flagged) list += "\n  " + f;
    EXPECT_TRUE(flagged.empty()) << "calls that belong in an action:" << list;
}

// The headers `source` includes with quotes, each with its line; an include in a comment or
// a literal is none.
std::vector<Found> scan_includes(std::string_view s, const std::string& file) {
    std::vector<Found> found;
    SourceWalker w(s);
    while (w.to_code()) {
        if (!w.at('#')) {
            w.take_other();
            continue;
        }
        w.skip_char();
        w.skip_space_and_comments();
        if (w.done() || w.take_other() != "include") continue;
        w.skip_space_and_comments();
        const int line = w.line();
        std::string header, error;
        if (w.at_literal() && w.take_literal(header, error))
            found.push_back({header, file + ":" + std::to_string(line)});
    }
    return found;
}

// The layers below the actions, which take what they work on and never the record.
bool below_actions(std::string_view file) {
    for (std::string_view folder :
         {"app/model/", "app/store/", "app/http/", "app/interop/", "app/logic/"}) {
        if (file.starts_with(folder)) return true;
    }
    return false;
}

// The application record (app/actions/app_state.h) and the layers above the actions, whose
// state it would reach.
bool record_or_above(std::string_view header) {
    for (std::string_view folder : {"app/actions/", "app/widgets/", "app/shell/", "app/views/"}) {
        if (header.starts_with(folder)) return true;
    }
    return false;
}

TEST(SourceScan, FindsIncludesOutsideCommentsAndLiterals) {
    const std::vector<Found> includes = scan_includes(R"src(
        #include "app/store/store.h"
        // #include "app/actions/app_state.h" in a comment is none
        const char* text = "#include \"app/actions/tabs.h\"";
        #  include   "app/actions/app_state.h"
        #include <vector>
        #pragma once
    )src",
                                                      "app/store/sample.cpp");
    std::vector<std::string> seen;
    for (const Found& f : includes) seen.push_back(f.text + " " + f.where);
    EXPECT_EQ(seen, (std::vector<std::string>{"app/store/store.h app/store/sample.cpp:2",
                                              "app/actions/app_state.h app/store/sample.cpp:5"}));
    struct Case {
        std::string_view file, header;
        bool flagged;
    } cases[] = {
        {"app/store/store.cpp", "app/actions/app_state.h", true},
        {"app/model/config.cpp", "app/actions/app_state.h", true},
        {"app/http/send.cpp", "app/shell/shell_state.h", true},
        {"app/interop/importer.cpp", "app/views/views_state.h", true},
        {"app/logic/md_outline.cpp", "app/actions/tabs.h", true},
        {"app/store/store.cpp", "app/store/records_group.h", false},
        {"app/logic/json_lex.cpp", "app/http/cookies.h", false},
        {"app/actions/tabs.cpp", "app/actions/app_state.h", false},
        {"app/shell/startup.cpp", "app/actions/app_state.h", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(below_actions(c.file) && record_or_above(c.header), c.flagged)
            << c.file << " " << c.header;
    }
}

// The application record lives in the actions: model, store, http, interop and the
// screens' headless rules take the part they work on as a parameter and include neither
// the record nor anything above it.
TEST(SourceScan, NothingBelowTheActionsIncludesTheRecord) {
    std::vector<std::string> flagged;
    std::size_t scanned = 0;
    for_each_app_source([&](const std::string& file, const std::string& source) {
        if (!below_actions(file)) return;
        ++scanned;
        for (const Found& f : scan_includes(source, file)) {
            if (record_or_above(f.text)) flagged.push_back(f.where + ": " + f.text);
        }
    });
    EXPECT_GE(scanned, 60u) << "the scan reads the lower layers' sources";
    std::string list;
    for (const std::string& f : flagged) list += "\n  " + f;
    EXPECT_TRUE(flagged.empty()) << "includes of the record or a layer above the actions:" << list;
}

// The screens above the actions: the widgets, the views and the shell, with their state.
bool screens_header(std::string_view header) {
    for (std::string_view folder : {"app/widgets/", "app/shell/", "app/views/"}) {
        if (header.starts_with(folder)) return true;
    }
    return false;
}

// What the actions may not include: the screens, and the import and export formats (an
// import's conversion and an export's file are given to them by the screen that starts it).
bool actions_may_not_include(std::string_view header) {
    return screens_header(header) || header.starts_with("app/interop/");
}

// The actions own the record and nothing of the screens: they neither read the shell's or
// the views' state nor include a header of the screens; what the screens must hear of goes
// through the actions' hooks. Nor do they reach the interop layer, which they do not link.
TEST(SourceScan, TheActionsIncludeNothingOfTheScreensNorOfInterop) {
    struct Case {
        std::string_view file, header;
        bool flagged;
    } cases[] = {
        {"app/actions/tabs.cpp", "app/shell/shell_state.h", true},
        {"app/actions/tree.cpp", "app/views/views_state.h", true},
        {"app/actions/session_startup.h", "app/widgets/theme.h", true},
        {"app/actions/tree.cpp", "app/actions/action_hooks.h", false},
        {"app/actions/tabs.cpp", "app/model/sidebar_drag.h", false},
        {"app/actions/exports.cpp", "app/interop/exporter.h", true},
        {"app/actions/exports.h", "app/interop/report.h", true},
        {"app/shell/hooks.cpp", "app/views/views_state.h", false},
        {"app/views/import_export.cpp", "app/interop/exporter.h", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.file.starts_with("app/actions/") && actions_may_not_include(c.header),
                  c.flagged)
            << c.file << " " << c.header;
    }
    std::vector<std::string> flagged;
    std::size_t scanned = 0;
    for_each_app_source([&](const std::string& file, const std::string& source) {
        if (!file.starts_with("app/actions/")) return;
        ++scanned;
        for (const Found& f : scan_includes(source, file)) {
            if (actions_may_not_include(f.text)) flagged.push_back(f.where + ": " + f.text);
        }
    });
    EXPECT_GE(scanned, 30u) << "the scan reads the actions' sources";
    std::string list;
    for (const std::string& f : flagged) list += "\n  " + f;
    EXPECT_TRUE(flagged.empty()) << "includes of the screens or of interop in the actions:" << list;
}

// The app widgets draw with the model, the engine and base: they include no header of the
// actions (whose record they would reach) nor of the screens above them, so that a type they
// need (a toast's kind, a dialog's id) lives with them and not above.
bool widgets_may_not_include(std::string_view header) {
    for (std::string_view folder : {"app/store/", "app/http/", "app/interop/", "app/logic/",
                                    "app/actions/", "app/shell/", "app/views/"}) {
        if (header.starts_with(folder)) return true;
    }
    return false;
}

TEST(SourceScan, TheAppWidgetsIncludeNothingAboveTheModel) {
    struct Case {
        std::string_view header;
        bool flagged;
    } cases[] = {
        {"app/actions/app_state.h", true}, {"app/shell/shell_state.h", true},
        {"app/views/views_state.h", true}, {"app/http/cookies.h", true},
        {"app/model/records.h", false},    {"app/widgets/theme.h", false},
        {"engine/ui/ui.h", false},         {"base/text.h", false},
    };
    for (const Case& c : cases) EXPECT_EQ(widgets_may_not_include(c.header), c.flagged) << c.header;
    std::vector<std::string> flagged;
    std::size_t scanned = 0;
    for_each_app_source([&](const std::string& file, const std::string& source) {
        if (!file.starts_with("app/widgets/")) return;
        ++scanned;
        for (const Found& f : scan_includes(source, file)) {
            if (widgets_may_not_include(f.text)) flagged.push_back(f.where + ": " + f.text);
        }
    });
    EXPECT_GE(scanned, 25u) << "the scan reads the app widgets' sources";
    std::string list;
    for (const std::string& f : flagged) list += "\n  " + f;
    EXPECT_TRUE(flagged.empty()) << "includes above the model in the app widgets:" << list;
}

// The words of `source` outside comments and literals that are one of `names`, each with
// its line.
std::vector<Found> scan_words(std::string_view s, const std::string& file,
                              const std::set<std::string_view>& names) {
    std::vector<Found> found;
    SourceWalker w(s);
    while (w.to_code()) {
        const int line = w.line();
        const std::string_view word = w.take_other();
        if (names.count(word))
            found.push_back({std::string(word), file + ":" + std::to_string(line)});
    }
    return found;
}

// The views' state objects and their types: the shell reaches them through the views'
// openers and accessors only, never by name.
const std::set<std::string_view> VIEWS_STATE_NAMES = {
    "views_state",        "ViewsState",     "record_dialogs_state",
    "RecordDialogsState", "request_editor", "RequestEditorState",
};

TEST(SourceScan, FindsWordsOutsideCommentsAndLiterals) {
    const std::vector<Found> words = scan_words(R"src(
        // views_state in a comment is no use
        #include "app/views/views_state.h"
        const int n = views_state.count + my_views_state;
        log("record_dialogs_state");
        RecordDialogsState& r = record_dialogs_state; /* request_editor */
    )src",
                                                "app/shell/sample.cpp", VIEWS_STATE_NAMES);
    std::vector<std::string> seen;
    for (const Found& f : words) seen.push_back(f.text + " " + f.where);
    EXPECT_EQ(seen, (std::vector<std::string>{"views_state app/shell/sample.cpp:4",
                                              "RecordDialogsState app/shell/sample.cpp:6",
                                              "record_dialogs_state app/shell/sample.cpp:6"}));
}

// Each dialog's state and body live in the room that opens it: the shell names none of the
// views' state, and asks the views for what it needs through their functions.
TEST(SourceScan, TheShellNamesNoneOfTheViewsState) {
    std::vector<std::string> flagged;
    std::size_t scanned = 0;
    for_each_app_source([&](const std::string& file, const std::string& source) {
        if (!file.starts_with("app/shell/")) return;
        ++scanned;
        for (const Found& f : scan_words(source, file, VIEWS_STATE_NAMES))
            flagged.push_back(f.where + ": " + f.text);
    });
    EXPECT_GE(scanned, 30u) << "the scan reads the shell's sources";
    std::string list;
    for (const std::string& f : flagged) list += "\n  " + f;
    EXPECT_TRUE(flagged.empty()) << "the views' state named in the shell:" << list;
}

// The string literals of `source` that look like a dialog's id name ("…_dialog") and are not
// the argument of ui_dialog_id in a header, each with its line.
std::vector<Found> dialog_names_outside_id_headers(std::string_view s, const std::string& file) {
    static const std::regex dialog_name(R"(^[a-z][a-z0-9_]*_dialog$)");
    const bool header = file.ends_with(".h");
    std::vector<Found> found;
    SourceWalker w(s);
    std::string_view last_word;
    bool after_id_call = false;  // the last code was `ui_dialog_id (`
    while (true) {
        w.skip_space_and_comments();
        if (w.done()) break;
        if (w.at_literal()) {
            const int line = w.line();
            std::string text, error;
            w.take_literal(text, error);
            if (std::regex_search(text, dialog_name) && !(header && after_id_call))
                found.push_back({text, file + ":" + std::to_string(line)});
            last_word = {};
            after_id_call = false;
            continue;
        }
        const bool paren = w.at('(');
        const std::string_view word = w.take_other();
        after_id_call = paren && last_word == "ui_dialog_id";
        last_word = word;
    }
    return found;
}

TEST(SourceScan, FindsDialogNamesOutsideTheirIdDefinitions) {
    const std::string sample = R"src(
        inline constexpr DialogId RENAME_DIALOG = ui_dialog_id("rename_dialog");
        // "comment_dialog" in a comment is none
        const auto other = ui_dialog_id ( "spaced_dialog" );
        ui_dialog_open(fnv1a32("hashed_dialog"));
        log("a sentence about a dialog");
        const auto id = ui_dialog_id("made_" "late_dialog");
    )src";
    struct Case {
        std::string file;
        std::vector<std::string> want;
    } cases[] = {
        {"app/views/sample.h",
         {"hashed_dialog app/views/sample.h:5", "late_dialog app/views/sample.h:7"}},
        {"app/views/sample.cpp",
         {"rename_dialog app/views/sample.cpp:2", "spaced_dialog app/views/sample.cpp:4",
          "hashed_dialog app/views/sample.cpp:5", "late_dialog app/views/sample.cpp:7"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        for (const Found& f : dialog_names_outside_id_headers(sample, c.file))
            seen.push_back(f.text + " " + f.where);
        EXPECT_EQ(seen, c.want) << c.file;
    }
}

// A dialog's id name is spelt once, where its id is defined beside the dialog's body; menus,
// shortcuts, the registry and tests use the constant.
TEST(SourceScan, DialogNamesOnlyWhereTheirIdsAreDefined) {
    std::vector<std::string> flagged;
    std::size_t defined = 0;
    for_each_app_source([&](const std::string& file, const std::string& source) {
        for (const Found& f : dialog_names_outside_id_headers(source, file))
            flagged.push_back(f.where + ": \"" + f.text + "\"");
        if (file.ends_with(".h")) {
            for (std::size_t at = source.find("ui_dialog_id(\""); at != std::string::npos;
                 at = source.find("ui_dialog_id(\"", at + 1))
                ++defined;
        }
    });
    EXPECT_GE(defined, 22u) << "the scan finds the dialogs' id definitions";
    std::string list;
    for (const std::string& f : flagged) list += "\n  " + f;
    EXPECT_TRUE(flagged.empty()) << "dialog names spelt outside their id definitions:" << list;
}

}  // namespace
}  // namespace tf
