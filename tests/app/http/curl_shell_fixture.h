// What the tests of the copied cURL command share: a request sent by the program and the same
// request's command run by a shell with the real curl tool, in a scratch folder, with an
// environment, a cookie jar and the rows a request is made of.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/http/cookies.h"
#include "app/http/send.h"
#include "app/model/config.h"
#include "app/model/records.h"
#include "app/model/ulid.h"
#include "tests/support/process.h"

namespace tf::test {

inline RequestHeader header(std::string key, std::string value, bool disabled = false) {
    RequestHeader h;
    h.key = std::move(key);
    h.value = std::move(value);
    h.disabled = disabled;
    return h;
}

inline FormField text_field(std::string key, std::string value, std::string type = "") {
    FormField f;
    f.key = std::move(key);
    f.value = std::move(value);
    f.content_type = std::move(type);
    return f;
}

inline FormField file_field(std::string key, std::vector<std::string> paths,
                            std::string type = "") {
    FormField f;
    f.key = std::move(key);
    f.is_file = true;
    f.file_paths = std::move(paths);
    f.content_type = std::move(type);
    return f;
}

class CurlShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_.timeout_ms = 10000;
        env_.id = ulid_generate();
        jar_ = cookie_jar_create(ulid_generate());
        ASSERT_NE(jar_, nullptr);
        // No ~/.curlrc of the machine's user comes in.
        curl_env_ = {fmt::format("PATH={}", std::getenv("PATH") ? std::getenv("PATH") : ""),
                     fmt::format("HOME={}", dir_.path().string())};
    }
    SendContext context() const { return {config_, &env_, jar_.get()}; }

    void set_variable(const std::string& name, const std::string& value) {
        EnvironmentVariableField f;
        f.variable = name;
        f.value = value;
        env_.variables.push_back(f);
    }

    // The shell reads the command from a script, as it reads a pasted line: no limit of the
    // command's own length comes in.
    ProcessResult run_shell(const std::string& shell, const std::string& command) {
        const std::string script = (dir_ / "command.sh").string();
        write_file(script, command + "\n");
        return run_process({shell, script}, dir_.path().string(), &curl_env_);
    }

    ScratchDir dir_;
    Config config_;
    Environment env_;
    std::shared_ptr<CookieJar> jar_;
    std::vector<std::string> curl_env_;
};

}  // namespace tf::test
