#include "app/http/variables.h"

#include <gtest/gtest.h>

#include "app/http/http_text.h"
#include "app/model/lifecycle.h"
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

}  // namespace
}  // namespace tf
