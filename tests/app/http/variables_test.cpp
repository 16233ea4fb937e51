#include "app/http/variables.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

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
