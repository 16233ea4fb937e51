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
    for (const char* unchanged :
         {"{{}}", "{{missing}}", "{{base", "{{{base}}}", "", "{", "{{", "{{b}", "plain", "{{ }}"}) {
        EXPECT_FALSE(resolve_environment_variables(unchanged, env()).has_value()) << unchanged;
    }
}

TEST_F(EnvFixture, LookupPrefersLastEnabledNonBlankRow) {
    add("k", "first");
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
    EXPECT_EQ(effective_authorization(r).type, AuthType::Basic);
    EXPECT_EQ(effective_authorization(r).basic_username, "root");
    b.auth.type = AuthType::NoAuth;
    EXPECT_EQ(effective_authorization(r).type, AuthType::NoAuth);
    b.auth.type = AuthType::InheritFromParent;
    a.auth.type = AuthType::InheritFromParent;
    Authorization none = effective_authorization(r);
    EXPECT_EQ(none, Authorization{});
    r.auth.type = AuthType::Token;
    r.auth.bearer_token = std::string(1, 't');
    EXPECT_EQ(effective_authorization(r).bearer_token, "t");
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

// The index answers every name as reading all the variables from the last does, and edits
// told to it keep it so without making it again.
class VariableIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    static std::string answer(std::optional<std::string_view> v) {
        return v ? "=" + std::string(*v) : "(none)";
    }
    // Every name asked of the index and of the walk; and the index still in step.
    void expect_same(const char* step) {
        SCOPED_TRACE(step);
        const char* names[] = {"a",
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
                               "new"};
        for (const char* name : names) {
            EXPECT_EQ(answer(lookup_environment_variable(name, &env_)),
                      answer(lookup_environment_variable_by_walk(name, env_)))
                << "name \"" << name << "\"";
        }
        EXPECT_NE(environment_index(env_), nullptr) << "the edit put the index out of step";
    }
    Environment env_;
};

TEST_F(VariableIndexTest, AnswersAsTheWalkDoes) {
    environment_index_build(env_);
    expect_same("built");
    EXPECT_EQ(lookup_environment_variable("a", &env_).value_or("?"), "2");
    EXPECT_EQ(lookup_environment_variable("b", &env_).value_or("?"), "x");
    EXPECT_EQ(lookup_environment_variable(" c ", &env_).value_or("?"), "c1");
    EXPECT_EQ(lookup_environment_variable("\xC3\xBCn\xC3\xAF", &env_).value_or("?"), "u");
    EXPECT_FALSE(lookup_environment_variable("e", &env_));
    EXPECT_FALSE(lookup_environment_variable("d", &env_));
}

TEST_F(VariableIndexTest, EditsKeepItInStep) {
    environment_index_build(env_);
    const VariableIndex* index = environment_index(env_);
    auto set = [&](std::size_t i, const char* name, const char* value, bool disabled) {
        env_.variables[i] = {0, name, value, disabled};
        environment_index_changed(env_, i);
    };
    auto append = [&](const char* name, const char* value) {
        env_.variables.push_back({0, name, value, false});
        environment_index_appended(env_);
    };
    auto remove = [&](std::size_t i) {
        env_.variables.erase(env_.variables.begin() + static_cast<std::ptrdiff_t>(i));
        environment_index_removed(env_, i);
    };
    set(1, "z", "2", false);
    expect_same("the last \"a\" renamed");
    set(0, "a", " ", false);
    expect_same("the first \"a\" made blank");
    set(2, "a", "3", false);
    expect_same("the disabled \"a\" enabled");
    set(3, " b", "x", true);
    expect_same("the only \"b\" with a value disabled");
    set(4, "b", "now", false);
    expect_same("a blank \"b\" given a value");
    append("a", "4");
    expect_same("\"a\" appended");
    append("new", "n");
    expect_same("a new name appended");
    remove(0);
    expect_same("the first row removed");
    remove(env_.variables.size() - 1);
    expect_same("the last row removed");
    remove(5);
    expect_same("a middle row removed");
    append("c", "c2");
    expect_same("\"c\" appended after removals");
    set(1, "c", "c0", false);
    expect_same("an earlier \"c\" after removals");
    remove(env_.variables.size() - 1);
    expect_same("the appended \"c\" removed");
    EXPECT_EQ(environment_index(env_), index) << "the index was made again";
}

// A long run of random edits on few names (many duplicates): after each, the same answers.
TEST_F(VariableIndexTest, RandomEditsKeepItInStep) {
    std::mt19937 random(77);
    const char* names[] = {"a", " a ", "b", "c", "\xC3\xBCn\xC3\xAF", ""};
    const char* values[] = {"1", "2", " ", ""};
    auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
    env_.variables.clear();
    for (int i = 0; i < 300; ++i)
        env_.variables.push_back({0, pick(names), pick(values), random() % 4 == 0});
    environment_index_build(env_);
    for (int step = 0; step < 3000; ++step) {
        const std::size_t n = env_.variables.size();
        switch (random() % 4) {
            case 0:
                env_.variables.push_back({0, pick(names), pick(values), false});
                environment_index_appended(env_);
                break;
            case 1:
                if (n > 0) {
                    const std::size_t i = random() % n;
                    env_.variables.erase(env_.variables.begin() + static_cast<std::ptrdiff_t>(i));
                    environment_index_removed(env_, i);
                }
                break;
            default:
                if (n > 0) {
                    const std::size_t i = random() % n;
                    env_.variables[i] = {0, pick(names), pick(values), random() % 4 == 0};
                    environment_index_changed(env_, i);
                }
                break;
        }
        for (const char* name : names) {
            ASSERT_EQ(answer(lookup_environment_variable(name, &env_)),
                      answer(lookup_environment_variable_by_walk(name, env_)))
                << "step " << step << ", name \"" << name << "\"";
        }
        ASSERT_NE(environment_index(env_), nullptr) << "step " << step;
    }
}

// A list changed without the index being told is noticed (its length, its storage, or the
// variable found no longer giving a value), and the index made again.
TEST_F(VariableIndexTest, AChangeItWasNotToldOfMakesItAgain) {
    environment_index_build(env_);
    env_.variables.push_back({0, "a", "untold", false});
    EXPECT_EQ(environment_index(env_), nullptr);
    EXPECT_EQ(lookup_environment_variable("a", &env_).value_or("?"), "untold");
    env_.variables.back().disabled = true;  // the row found now gives nothing
    EXPECT_EQ(lookup_environment_variable("a", &env_).value_or("?"), "2");
    env_.variables = std::vector<EnvironmentVariableField>{{0, "a", "replaced", false}};
    EXPECT_EQ(lookup_environment_variable("a", &env_).value_or("?"), "replaced");
    // A copy has an index of its own, made for it.
    Environment copy = env_;
    copy.variables[0].value = "copied";
    EXPECT_EQ(lookup_environment_variable("a", &copy).value_or("?"), "copied");
    EXPECT_EQ(lookup_environment_variable("a", &env_).value_or("?"), "replaced");
}

// The environment placeholders resolve against is the selected one: switching it answers from
// the other's index.
TEST_F(EnvFixture, ASwitchOfTheSelectedEnvironmentAnswersFromItsIndex) {
    add("host", "one");
    auto other = std::make_unique<Environment>();
    other->id.value = 8;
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
