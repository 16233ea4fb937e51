/*
 * Tests how {{name}} placeholders are found in text, looked up in the selected environment and
 * replaced, and how a request's authorization is inherited and resolved. The scan decides what
 * counts as a placeholder, the lookup picks the row that answers a name, and resolving joins the
 * two. The larger part checks VariableIndex against a plain walk over the rows, which serves as
 * the reference for each answer. That index is built once from the list and must then be told of
 * each edit, after the edit and with the list's new generation; an edit it was not told of leaves
 * it out of step.
 */
#include "app/http/variables.h"

#include <gtest/gtest.h>

#include <random>

#include "app/http/http_text.h"
#include "app/model/lifecycle.h"
#include "app/model/variable_index.h"
#include "base/text.h"

namespace tf {
namespace {

// A workspace with one selected environment holding `rows` (name, value, disabled).
class EnvFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Workspace& ws = ws_;
        auto env = std::make_unique<Environment>();
        env->id.value = 7;
        ws.environments.push_back(std::move(env));
        ws.selected_environment_id.value = 7;
    }
    // Returns the first environment whatever the selected id is, so tests can change the selection
    // and still reach the rows.
    const Environment* env() const { return ws_.environments[0].get(); }
    void add(const char* name, const char* value, bool disabled = false) {
        EnvironmentVariableField f;
        f.variable = name;
        f.value = value;
        f.disabled = disabled;
        ws_.environments[0]->variables.push_back(f);
    }
    Workspace ws_;
};

// Names are trimmed on both sides of the match, but a value goes in as stored: " sp " answers
// {{sp}} with " v ", spaces included. Replacement is a single pass, so {{nest}} gives the text
// "{{base}}" and not "beta".
TEST_F(EnvFixture, Resolve) {
    add("base", "beta");
    add(" sp ", " v ");
    add("nest", "{{base}}");
    const std::pair<const char*, const char*> cases[] = {
        {"api/{{base}}/items", "api/beta/items"},
        {"api/{{ base }}/items", "api/beta/items"},
        {"<{{sp}}>", "< v >"},
        {"a{{base}}}", "abeta}"},
        {"{{nest}}", "{{base}}"},
        {"{{base}}{{base}}", "betabeta"},
        {"x{{missing}}{{base}}", "x{{missing}}beta"},
        {"{{\xC2\xA0"
         "base\t}}",
         "beta"},
    };
    for (const auto& [in, want] : cases) {
        auto r = resolve_environment_variables(in, env());
        ASSERT_TRUE(r.has_value()) << in;
        EXPECT_EQ(*r, want) << in;
    }
    // No value comes back when nothing was replaced, which tells the caller that the text can be
    // used as it is. "{{{base}}}" belongs here because its placeholder ends at the first "}}" and
    // so has the name "{base", which no row has.
    for (const char* unchanged :
         {"{{}}", "{{missing}}", "{{base", "{{{base}}}", "", "{", "{{", "{{b}", "plain", "{{ }}"}) {
        EXPECT_FALSE(resolve_environment_variables(unchanged, env()).has_value()) << unchanged;
    }
}

TEST_F(EnvFixture, LookupPrefersLastEnabledNonBlankRow) {
    add("k", "first");
    // A later row with a blank value or a disabled one does not hide the earlier "first"; only an
    // enabled row with a value takes over, as " k " does below.
    add("k", "  ");
    add("k", "disabled", true);
    EXPECT_EQ(lookup_environment_variable("k", env()).value_or("?"), "first");
    add(" k ", "last");
    EXPECT_EQ(lookup_environment_variable(" k", env()).value_or("?"), "last");
    EXPECT_FALSE(lookup_environment_variable("K", env()).has_value());
    EXPECT_FALSE(lookup_environment_variable("  ", env()).has_value());
}

TEST_F(EnvFixture, NoSelectedEnvironmentChangesNothing) {
    add("base", "beta");
    EXPECT_EQ(selected_environment(ws_), env());
    // An id that no environment has and an empty id both select nothing. Resolving and looking up
    // must then accept a null environment.
    ws_.selected_environment_id.value = 99;
    EXPECT_EQ(selected_environment(ws_), nullptr);
    ws_.selected_environment_id = Ulid{};
    EXPECT_EQ(selected_environment(ws_), nullptr);
    EXPECT_FALSE(resolve_environment_variables("{{base}}", nullptr).has_value());
    EXPECT_FALSE(lookup_environment_variable("base", nullptr).has_value());
    EXPECT_EQ(resolve_or_copy("{{base}}", nullptr), "{{base}}");
}

TEST(EffectiveAuthorization, InheritsUpTheTree) {
    Collection a, b;
    b.parent = &a;
    a.auth.type = AuthType::Basic;
    a.auth.basic_username = "root";
    Request r;
    r.collection = &b;
    // The request and collection b leave their type at its default, which passes the question up,
    // so the answer comes from a, two levels above the request.
    EXPECT_EQ(effective_authorization(r).type, AuthType::Basic);
    EXPECT_EQ(effective_authorization(r).basic_username, "root");
    // NoAuth is a choice of its own and ends the climb at b; Basic on a is no longer reached.
    b.auth.type = AuthType::NoAuth;
    EXPECT_EQ(effective_authorization(r).type, AuthType::NoAuth);
    b.auth.type = AuthType::InheritFromParent;
    a.auth.type = AuthType::InheritFromParent;
    // When the topmost collection inherits too, the climb ends with a default Authorization,
    // without the username still stored in a.
    Authorization none = effective_authorization(r);
    EXPECT_EQ(none, Authorization{});
    r.auth.type = AuthType::Token;
    r.auth.bearer_token = std::string(1, 't');
    EXPECT_EQ(effective_authorization(r).bearer_token, "t");
    // Without a collection there is nothing to climb, and the request's own inheriting type comes
    // back unchanged.
    r.collection = nullptr;
    r.auth.type = AuthType::InheritFromParent;
    EXPECT_EQ(effective_authorization(r).type, AuthType::InheritFromParent);
}

TEST_F(EnvFixture, TrimAndResolveAuthorization) {
    add("token", "secret");
    add("prefix", "Bearer2");
    Authorization a;
    a.type = AuthType::Token;
    a.bearer_token = "  {{token}} ";
    a.bearer_prefix = " {{prefix}} ";
    a.basic_username = "\xC2\xA0u ";
    a.api_key_key = " {{token}}";
    a.api_key_value = "{{nope}}";
    // Trimming comes first, so "  {{token}} " becomes "{{token}}" and then "secret", with no
    // spaces left around it. The username begins with a no-break space, which must be trimmed like
    // an ASCII one.
    const Authorization r = resolve_authorization_variables(trim_authorization(a), env());
    EXPECT_EQ(r.bearer_token, "secret");
    EXPECT_EQ(r.bearer_prefix, "{{prefix}}");  // the prefix is sent as typed
    EXPECT_EQ(r.basic_username, "u");
    EXPECT_EQ(r.api_key_key, "secret");
    EXPECT_EQ(r.api_key_value, "{{nope}}");
    EXPECT_EQ(r.type, AuthType::Token);
}

// "start-end:name" for each placeholder, in scan order.
std::vector<std::string> scan(std::string_view text) {
    std::vector<std::string> out;
    // Each search starts at the end of the placeholder before it, so results never overlap: in
    // "{{a}}{{b}}" the second search starts at 5 and finds 5-10.
    for (auto p = next_placeholder(text, 0); p; p = next_placeholder(text, p->end)) {
        out.push_back(std::to_string(p->start) + "-" + std::to_string(p->end) + ":" +
                      std::string(p->name));
    }
    return out;
}

TEST(NextPlaceholder, Table) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    };
    // An opening "{{" pairs with the first "}}" after it, and what lies between is the name, even
    // another opening: "{{a {{b}}" is one placeholder, 0-9, named "a {{b". Offsets count bytes and
    // include the braces and the white space trimmed from the name, so the case with a two-byte
    // no-break space ends at 2+2+4+1+2 = 11.
    const Case cases[] = {
        {"{{ a }}", {"0-7:a"}},
        {"{{}}", {"0-4:"}},
        {"{{   }}", {"0-7:"}},
        {"{{", {}},
        {"x {{", {}},
        {"{{}", {}},
        {"{{a}", {}},
        {"{{a}}{{", {"0-5:a"}},
        {"{{a {{b}}", {"0-9:a {{b"}},
        {"{{a}}{{b}}", {"0-5:a", "5-10:b"}},
        {"{{{a}}}", {"0-6:{a"}},
        {"{{a}}}}", {"0-5:a"}},
        {"a}}{{b}}", {"3-8:b"}},
        {"{}{{a}}", {"2-7:a"}},
        {"{{}}}", {"0-4:"}},
        {"{{ x }} and {{y", {"0-7:x"}},  // a lone opening after a placeholder ends the scan
        {"{{\xC2\xA0name\t}}", {"0-11:name"}},
        {"{{a\nb}}", {"0-7:a\nb"}},
        {"", {}},
        {"{", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.want) << c.text;
}

TEST(NextPlaceholder, StartsWhereTheCallerSays) {
    const std::string_view text = "{{a}}{{b}}";
    // From 1 the scan sees "{a}}{{b}}": a single brace opens nothing, so the first find is at 5.
    // From 6 only "{b}}" is left, and a start past the end of the text finds nothing.
    auto p = next_placeholder(text, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->start, 5u);
    EXPECT_EQ(p->name, "b");
    EXPECT_FALSE(next_placeholder(text, 6));
    EXPECT_FALSE(next_placeholder(text, 99));
}

class ResolveByTheScanRule : public ::testing::Test {
protected:
    void SetUp() override {
        env_.id.value = 5;
        // The first entry spells out std::pair to give the list its element type; the braced
        // entries after it convert to that type. The name "a {{b" is set so that a placeholder
        // holding a second opening has something to resolve to.
        for (auto [k, v] : {std::pair{"a", "A"}, {"b", "B"}, {"a {{b", "NESTED"}}) {
            EnvironmentVariableField f;
            f.variable = k;
            f.value = v;
            env_.variables.push_back(f);
        }
    }
    Environment env_;
};

TEST_F(ResolveByTheScanRule, ReplacesExactlyWhatTheScanFinds) {
    const std::pair<const char*, const char*> cases[] = {
        {"{{a}}{{b}}", "AB"},
        {"{{a {{b}}", "NESTED"},
        {"{{ a }}/{{missing}}/{{}}", "A/{{missing}}/{{}}"},
        {"{{a}} then {{b", "A then {{b"},
    };
    for (const auto& [in, want] : cases) {
        const auto got = resolve_environment_variables(in, &env_);
        ASSERT_TRUE(got) << in;
        EXPECT_EQ(*got, want) << in;
    }
    EXPECT_FALSE(resolve_environment_variables("{{ {{a}}", &env_));  // one placeholder, "{{a"
}

// The index itself answers every name as reading all the variables from the last does, and
// edits told to it keep it so without making it again: an index of the test's own, built and
// told of each edit whatever the size of the list. Each case runs on the table of rows alone
// and after 2,000 others with names of their own, where the environment keeps its own index
// too, which the lookup and resolving of a {{name}} then reach.
class VariableIndexTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        // The padding goes first, so the rows of the table stay the last ones and win over it.
        // Every fifth padding row is disabled: pad5 must answer as absent, while pad1 and pad999
        // have values in the large run.
        for (std::size_t i = 0; i < padding(); ++i)
            env_.variables.push_back(
                {0, "pad" + std::to_string(i), "p" + std::to_string(i), i % 5 == 0});
        // The row that answers is the last enabled one with a value that is not blank, so at the
        // start "a" gives "2" and "b" gives "x". The tests address these rows by position through
        // row(), so inserting or reordering one changes what their edits do.
        const struct {
            const char* name;
            const char* value;
            bool disabled;
        } rows[] = {
            {"a", "1", false},
            {"a", "2", false},
            {"a", "3", true},  // disabled: the earlier one
            {"b", "x", false},
            {" b ", "  ", false},        // a blank value: passed over
            {"b", "\t\xC2\xA0", false},  // blank in other white space
            {"\xC2\xA0"
             "c\t",
             "c1", false},
            {"\xC3\xBCn\xC3\xAF", "u", false},  // "üni"
            {"\xE6\x97\xA5\xE6\x9C\xAC", "jp", false},
            {"", "no name", false},
            {"   ", "blank name", false},
            {"d", "", false},
            {"e", "e1", true},
            {"A", "upper", false},
            {"a b", "spaced", false},
            {"{{x}}", "braces", false},
        };
        for (const auto& r : rows) env_.variables.push_back({0, r.name, r.value, r.disabled});
    }
    static std::size_t padding() { return GetParam(); }
    // Row `i` of the table above (after the padding).
    static std::size_t row(std::size_t i) { return padding() + i; }
    // The leading "=" keeps a found value apart from an absent name, whatever the value holds.
    static std::string answer(std::optional<std::string_view> v) {
        return v ? "=" + std::string(*v) : "(none)";
    }
    // The index records the generation of the list it was built from; comparing it with the list's
    // current one is how a missed edit shows.
    void build() { index_.build(env_.variables, env_.variables.generation()); }
    // What the index itself gives for `name`, without a walk to fall back on.
    std::string index_answer(std::string_view name) const {
        if (!index_.in_step(env_.variables.generation())) return "(out of step)";
        const std::string_view trimmed = trim(name);
        if (trimmed.empty()) return "(none)";  // never asked: an empty name is not looked up
        std::size_t at = 0;
        // The index gives a position and the value is read from the list, so a position that was
        // not moved along after a removal shows up as a wrong value.
        switch (index_.find(trimmed, env_.variables, &at)) {
            case VariableIndex::Found::Yes:
                return "=" + env_.variables[at].value;
            case VariableIndex::Found::No:
                return "(none)";
            case VariableIndex::Found::OutOfStep:
                break;
        }
        return "(out of step)";
    }
    // `name` asked of the index, of the lookup and of resolving, each answering as the walk.
    void expect_name(std::string_view name, const std::string& where) {
        // The walk is the reference. The index is asked directly as well as through the lookup, so
        // that a wrong index cannot hide behind a lookup that answers some other way.
        const std::string want = answer(lookup_environment_variable_by_walk(name, env_));
        EXPECT_EQ(index_answer(name), want) << where << ", the index, name \"" << name << "\"";
        EXPECT_EQ(answer(lookup_environment_variable(name, &env_)), want)
            << where << ", the lookup, name \"" << name << "\"";
        const std::string text = "<{{" + std::string(name) + "}}>";
        const std::string resolved = resolve_or_copy(text, &env_);
        const std::string bare(trim(name));
        // A blank name is no variable, and a name holding "}}" cannot be written as a placeholder:
        // "{{x}}" inside braces would end at its own "}}" and be read as "{{x". Resolving is not
        // compared for these.
        const bool placeholder = !bare.empty() && bare.find("}}") == std::string::npos;
        if (placeholder) {
            // An absent name must leave the text as typed. Otherwise the "=" is cut off the
            // expected answer, so "=2" becomes "<2>".
            EXPECT_EQ(resolved, want == "(none)" ? text : "<" + want.substr(1) + ">")
                << where << ", resolving \"" << text << "\"";
        }
    }
    // Besides the names of the table this holds spellings with other white space around them, a
    // name that is only the start of a longer one, "z" and "new", which exist only after an edit,
    // and padding names, which are absent in the small run.
    static constexpr const char* NAMES[] = {"a",
                                            " a ",
                                            "b",
                                            "c",
                                            "\xC2\xA0"
                                            "c",
                                            "\xC3\xBCn\xC3\xAF",
                                            "\xE6\x97\xA5\xE6\x9C\xAC",
                                            "d",
                                            "e",
                                            "A",
                                            "a b",
                                            "{{x}}",
                                            "",
                                            "  ",
                                            "missing",
                                            "\xE3\x80\x80"
                                            "a\xE3\x80\x80",
                                            "\xC3\xBC",
                                            "z",
                                            "new",
                                            "pad1",
                                            "pad5",
                                            "pad999"};
    // Every name of the table; and the index still in step.
    void expect_same(const char* step) {
        for (const char* name : NAMES) expect_name(name, step);
        EXPECT_TRUE(index_.in_step(env_.variables.generation()))
            << step << ": the edit put the index out of step";
        EXPECT_EQ(env_.variables.index() != nullptr,
                  env_.variables.size() >= EnvironmentVariables::INDEXED_FROM)
            << step << ": the environment's own index, kept when and only when it is large";
    }
    // The three helpers below edit the list first and tell the index afterwards, passing the
    // generation the edit left behind. An edit made on the list directly would put index_ out of
    // step.
    void set(std::size_t i, const char* name, const char* value, bool disabled) {
        env_.variables.set(i, {0, name, value, disabled});
        index_.changed(env_.variables, i, env_.variables.generation());
    }
    void append(std::string name, std::string value) {
        env_.variables.push_back({0, std::move(name), std::move(value), false});
        index_.appended(env_.variables, env_.variables.generation());
    }
    void remove(std::size_t i) {
        env_.variables.erase(i);
        // By now the rows after i have moved down by one, so the positions the index holds for
        // them have to follow.
        index_.removed(env_.variables, i, env_.variables.generation());
    }
    Environment env_;
    VariableIndex index_;
};

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, VariableIndexTest, ::testing::Values(0u, 2000u),
                         [](const auto& info) { return "padding" + std::to_string(info.param); });

TEST_P(VariableIndexTest, AnswersAsTheWalkDoes) {
    build();
    expect_same("built");
    EXPECT_EQ(index_answer("a"), "=2");
    EXPECT_EQ(index_answer("b"), "=x");
    EXPECT_EQ(index_answer(" c "), "=c1");
    EXPECT_EQ(index_answer("\xC3\xBCn\xC3\xAF"), "=u");
    EXPECT_EQ(index_answer("e"), "(none)");
    EXPECT_EQ(index_answer("d"), "(none)");
    EXPECT_EQ(resolve_or_copy("{{a}}/{{ b }}/{{e}}", &env_), "2/x/{{e}}");
}

TEST_P(VariableIndexTest, EditsKeepItInStep) {
    build();
    // Kept to check at the end that the edits were applied to the environment's own index and did
    // not make it anew.
    const VariableIndex* own = env_.variables.index();
    set(row(1), "z", "2", false);
    // With its last enabled row renamed, "a" must fall back to the earlier row and answer "1",
    // while "z" appears with "2".
    expect_same("the last \"a\" renamed");
    set(row(0), "a", " ", false);
    expect_same("the first \"a\" made blank");
    set(row(2), "a", "3", false);
    expect_same("the disabled \"a\" enabled");
    set(row(3), " b", "x", true);
    // The two other "b" rows are blank, so "b" is now absent until the next edit gives one of them
    // a value.
    expect_same("the only \"b\" with a value disabled");
    set(row(4), "b", "now", false);
    expect_same("a blank \"b\" given a value");
    append("a", "4");
    expect_same("\"a\" appended");
    append("new", "n");
    expect_same("a new name appended");
    // This moves the whole table down by one: row(5) now means "c1", which was row(6) when the
    // table was made.
    remove(row(0));
    expect_same("the first row of the table removed");
    remove(env_.variables.size() - 1);
    expect_same("the last row removed");
    remove(row(5));
    expect_same("a middle row removed");
    append("c", "c2");
    // The row changed next stands before the appended "c2", so "c" must go on answering "c2". Once
    // that last row is removed, the answer falls back to "c0".
    expect_same("\"c\" appended after removals");
    set(row(1), "c", "c0", false);
    expect_same("an earlier \"c\" after removals");
    remove(env_.variables.size() - 1);
    expect_same("the appended \"c\" removed");
    // Only the large run has padding to remove. Taking a row from the very front shifts the
    // position of every other row.
    if (padding() > 0) {
        remove(1);
        expect_same("a padding row removed");
        remove(0);
        expect_same("the first row removed");
    }
    EXPECT_EQ(env_.variables.index(), own) << "the environment's index was made again";
}

// A long run of random edits on few names (many duplicates): after each, the same answers.
TEST_P(VariableIndexTest, RandomEditsKeepItInStep) {
    // The fixed seed makes a failing step come up again on the next run.
    std::mt19937 random(77);
    const char* names[] = {"a", " a ", "b", "c", "\xC3\xBCn\xC3\xAF", "", "pad3", "pad8"};
    const char* values[] = {"1", "2", " ", ""};
    auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
    // Drops the table and keeps the padding. In the large run "pad3" and "pad8" then have rows
    // both in the padding and among the random ones, so duplicates lie far apart.
    env_.variables.assign(EnvironmentVariables::List(
        env_.variables.begin(), env_.variables.begin() + static_cast<std::ptrdiff_t>(padding())));
    for (int i = 0; i < 300; ++i)
        env_.variables.push_back({0, pick(names), pick(values), random() % 4 == 0});
    build();
    for (int step = 0; step < 3000; ++step) {
        const std::size_t n = env_.variables.size();
        // One step in four appends, one in four removes and the rest change a row, so on average
        // the list keeps its size over the run. The checks on n avoid a remainder by zero on an
        // empty list.
        switch (random() % 4) {
            case 0:
                append(pick(names), pick(values));
                break;
            case 1:
                if (n > 0) remove(random() % n);
                break;
            default:
                if (n > 0) set(random() % n, pick(names), pick(values), random() % 4 == 0);
                break;
        }
        for (const char* name : names) {
            const std::string want = answer(lookup_environment_variable_by_walk(name, env_));
            ASSERT_EQ(index_answer(name), want) << "step " << step << ", name \"" << name << "\"";
            ASSERT_EQ(answer(lookup_environment_variable(name, &env_)), want)
                << "step " << step << ", name \"" << name << "\"";
        }
    }
}

// Many names of their own, removed and renamed at random until none is left: every name still
// held is found after each step (a removal must not hide the names stored past it).
TEST_P(VariableIndexTest, RemovalsKeepTheOtherNamesFound) {
    std::mt19937 random(5);
    env_.variables.clear();
    // That is 1,500 names in the small run and 2,000 in the large one.
    const std::size_t count = 1500 + padding() / 4;
    for (std::size_t i = 0; i < count; ++i)
        env_.variables.push_back({0, "n" + std::to_string(i), "v" + std::to_string(i), false});
    build();
    // The counter gives each rename a name not used before. Names therefore stay unique, and each
    // must answer with the value of its own row.
    std::size_t renamed = 0;
    while (!env_.variables.empty()) {
        const std::size_t i = random() % env_.variables.size();
        if (random() % 3 == 0)
            set(i, ("r" + std::to_string(renamed++)).c_str(), "r", false);
        else
            remove(i);
        // Strides of 1 to 7 check about a quarter of the rows after each step, which keeps the
        // long run affordable and still reaches different rows each time.
        for (std::size_t k = 0; k < env_.variables.size(); k += 1 + random() % 7) {
            const std::string& name = env_.variables[k].variable;
            ASSERT_EQ(index_answer(name), "=" + env_.variables[k].value)
                << env_.variables.size() << " left, name \"" << name << "\"";
        }
    }
    // The list is empty here, and a search among nothing but removed names must still end and
    // answer that there is none.
    EXPECT_EQ(index_answer("n0"), "(none)");
}

// A change the index was not told of, even one that leaves the list's length and storage as
// they were, puts it out of step: it is never answered from, so a renamed variable is not
// answered as absent. A copy of the environment answers for itself.
TEST_P(VariableIndexTest, AChangeItWasNotToldOfIsNeverAnsweredFrom) {
    build();
    const EnvironmentVariableField* storage = env_.variables.list().data();
    // The list is changed directly and not through set(), so index_ is not told. The unchanged
    // storage checked next shows that neither address nor length could give the edit away.
    env_.variables.set_name(row(3), "fresh");
    ASSERT_EQ(env_.variables.list().data(), storage);
    EXPECT_EQ(index_answer("fresh"), "(out of step)");
    // The lookup must be right although index_ is not: it finds the new name, and once the row is
    // disabled below it finds nothing.
    EXPECT_EQ(lookup_environment_variable("fresh", &env_).value_or("?"), "x");
    env_.variables.set_enabled(row(3), false);
    EXPECT_EQ(lookup_environment_variable("fresh", &env_).value_or("?"), "?");
    Environment copy = env_;
    // The first "a" is not the row that answers, so the copy still gives "2" after this edit.
    // Changing the second one takes effect in the copy, and the original must keep its "2".
    copy.variables.set_value(row(0), "copied");
    EXPECT_EQ(lookup_environment_variable("a", &copy).value_or("?"), "2");
    copy.variables.set_value(row(1), "copied");
    EXPECT_EQ(lookup_environment_variable("a", &copy).value_or("?"), "copied");
    EXPECT_EQ(lookup_environment_variable("a", &env_).value_or("?"), "2");
}

// The environment placeholders resolve against is the selected one: switching it answers from
// the other's index.
TEST_F(EnvFixture, ASwitchOfTheSelectedEnvironmentAnswersFromItsIndex) {
    add("host", "one");
    auto other = std::make_unique<Environment>();
    other->id.value = 8;
    // Both environments have the same name with different values, so an answer left over from the
    // one selected before would show. Switching back must give "one" again.
    other->variables.push_back({0, "host", "two", false});
    ws_.environments.push_back(std::move(other));
    EXPECT_EQ(resolve_or_copy("{{host}}", selected_environment(ws_)), "one");
    ws_.selected_environment_id.value = 8;
    EXPECT_EQ(resolve_or_copy("{{host}}", selected_environment(ws_)), "two");
    ws_.selected_environment_id.value = 7;
    EXPECT_EQ(resolve_or_copy("{{host}}", selected_environment(ws_)), "one");
}

}  // namespace
}  // namespace tf
