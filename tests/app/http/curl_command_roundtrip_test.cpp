// The cURL command, run by bash and by sh with the real curl tool, delivers the request that
// send_request delivers: same method, target, headers (those the curl tool or libcurl add on
// their own included) and body (multipart part by part). Hostile values
// try to run commands (a canary file) or read local files (a secret); neither may happen.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "app/http/cookies.h"
#include "app/http/curl_command.h"
#include "app/http/http_text.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "base/text.h"
#include "base/version.h"
#include "tests/app/http/curl_shell_fixture.h"
#include "tests/app/http/http_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"

namespace tf {
namespace {

// The HTTP layer is started for the whole program by http_fixture.cpp.

// What one request looked like on arrival.
struct Seen {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, sorted
    std::string body;
    // name, file name, content type, content; in arrival order
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> parts;
    // The comparison covers each member, including the order of parts. Header order does not
    // matter, because normalise sorts the headers first.
    bool operator==(const Seen&) const = default;
};

// GoogleTest prints a mismatch through this operator, so a failure shows readable requests instead
// of raw bytes. It has to stay in the namespace of Seen to be found.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    out << s.method << " " << s.target << "\n";
    for (const auto& [k, v] : s.headers) out << "  " << k << ": " << v << "\n";
    out << "  body[" << s.body.size() << "]: " << s.body << "\n";
    for (const auto& [n, f, t, c] : s.parts) {
        out << "  part name=" << n << " file=" << f << " type=" << t << " content=" << c << "\n";
    }
    return out;
}

// Records every request on any path; /redirect answers 307 to /rec/after.
class Recorder {
public:
    // Takes the server by base pointer so that the same recorder works for plain HTTP and for TLS.
    // The handlers are registered before the listening thread starts, so no request can arrive
    // before its route exists.
    explicit Recorder(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
        // A client may leave its connection open after the response. One second limits how long an
        // idle connection occupies the server, and so how long a case or the shutdown can be held
        // up by it.
        server_->set_keep_alive_timeout(1);
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // A 307 obliges the client to repeat the method and the body at the new place, so a
            // followed POST is recorded twice, once here and once at /rec/after.
            if (req.path == "/redirect") {
                res.set_redirect("/rec/after", 307);
            } else {
                res.set_content("ok", "text/plain");
            }
        };
        const char* all = "/.*";
        // cpp-httplib also routes HEAD requests to the Get handlers, which is how the HEAD case is
        // recorded.
        server_->Get(all, handler);
        server_->Post(all, handler);
        server_->Put(all, handler);
        server_->Patch(all, handler);
        server_->Delete(all, handler);
        server_->Options(all, handler);
        // Binding happens here and not on the thread, so port_ is final before anyone can call
        // base().
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Waits up to 500 * 2 ms, one second, for the accept loop to run. A stop() that came
        // before that point would find nothing to stop.
        for (int i = 0; i < 500 && !server_->is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // stop() makes listen_after_bind return, and only then can the join finish. Destroying a
    // thread that is still joinable would end the program.
    ~Recorder() {
        server_->stop();
        thread_.join();
    }
    std::string base(const char* scheme) const {
        return fmt::format("{}://127.0.0.1:{}", scheme, port_);
    }
    // Hands over what was recorded and leaves the list empty, so that the next delivery is counted
    // on its own. Call it only after the sender has finished, or a late request ends up in the
    // following batch.
    std::vector<httplib::Request> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }

private:
    // Called on the server's threads. The request is copied because the reference is good only
    // while the handler runs.
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        seen_.push_back(req);
    }
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<httplib::Request> seen_;
};

// The request as it arrived, minus the addresses cpp-httplib adds as headers and with the
// random multipart boundary left out. Every header either tool sends counts, those libcurl and
// the curl tool add on their own (User-Agent, Accept, Expect, Content-Length, Host) as well.
Seen normalise(const httplib::Request& in) {
    Seen s;
    s.method = in.method;
    s.target = in.target;
    for (const auto& [name, value] : in.headers) {
        const std::string lower = ascii_lower(name);
        // The client's port changes from connection to connection, so these entries would make any
        // two deliveries differ.
        if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" ||
            lower == "local_port") {
            continue;
        }
        std::string v = value;
        // Only the type is kept, since the boundary after it is random. Other content types are
        // compared with their parameters.
        if (lower == "content-type" && v.starts_with("multipart/form-data")) {
            v = "multipart/form-data";
        }
        s.headers.emplace_back(lower, v);
    }
    // Repeated headers stay separate entries and are ordered by value, so a header sent twice by
    // one side only still shows up as a difference.
    std::sort(s.headers.begin(), s.headers.end());
    s.body = in.body;
    // cpp-httplib stores multipart content in files, keyed by form name, and not in body, so the
    // random boundary does not disturb the comparison of bodies.
    for (const auto& [name, part] : in.files) {
        s.parts.emplace_back(part.name, part.filename, part.content_type, part.content);
    }
    return s;
}

// One request to deliver both ways. setup receives a request that already has the /rec/x URL and
// no authorization, and it may overwrite either. The members after it have defaults, so most rows
// stop there.
struct Case {
    const char* label;
    std::function<void(Request&)> setup;
    // The differences the command means to have, set aside in what either delivered.
    std::function<void(Seen&)> adjust = nullptr;
    const char* scheme = "http";
};

class CurlRoundTrip : public test::CurlShellTest {
protected:
    void SetUp() override {
        CurlShellTest::SetUp();
        // Nothing in the fixture creates this file. If it exists after a case, some text of the
        // request was run as a command.
        canary_ = (dir_ / "canary").string();
        secret_ = (dir_ / "secret.txt").string();
        test::write_file(secret_, "TOP-SECRET");
        // A file a hostile form value names relative to the shell's folder.
        test::write_file(dir_ / "id_rsa", "TOP-SECRET");
        set_variable("user", "alice");
        // The value tries four ways out of quoting: $(...), backticks, a closing single quote and
        // a closing double quote, each followed by a touch of the canary. Used as {{evil}} it also
        // shows that text is quoted after variables are filled in, not before.
        set_variable("evil",
                     fmt::format("$(touch {0})`touch {0}`';touch {0};'\";touch {0};\"", canary_));
    }

    // Sends through the program, waits for the end and returns what the recorder got. With
    // redirects followed, that can be more than one request.
    std::vector<Seen> via_send(Recorder& rec, Request& r) {
        send_request(r, context());
        EXPECT_TRUE(http_wait_for_request(r, std::chrono::seconds(15))) << r.url;
        {
            // Status and response are shared with the HTTP layer, so they are read under its lock.
            // The inner scope releases it before the recorded requests are collected.
            HttpLock lock = http_lock();
            EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
        }
        std::vector<Seen> out;
        for (const auto& req : rec.take()) out.push_back(normalise(req));
        return out;
    }

    // run_shell hands back the exit code, so curl has finished and its requests are recorded by
    // the time take() is called.
    std::vector<Seen> via_shell(Recorder& rec, const std::string& shell,
                                const std::string& command) {
        const auto result = run_shell(shell, command);
        EXPECT_EQ(result.exit_code, 0) << shell << ": " << result.err << "\n" << command;
        std::vector<Seen> out;
        for (const auto& req : rec.take()) out.push_back(normalise(req));
        return out;
    }

    // For each case the program's own delivery sets the expectation, and the command must
    // reproduce it under both shells. bash and sh are both tried because quoting that only bash
    // understands would break under a plainer sh.
    void run_cases(Recorder& rec, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            Request r;
            r.auth.type = AuthType::NoAuth;
            r.url = rec.base(c.scheme) + "/rec/x";
            c.setup(r);
            // The command is built before the send, so it comes from the request as setup left it
            // and not from one that send_request has already worked on.
            const std::string command = build_request_curl_command(r, context());
            std::vector<Seen> sent = via_send(rec, r);
            // If neither side had delivered anything, two empty lists would compare equal and the
            // case would pass without testing a thing.
            ASSERT_FALSE(sent.empty());
            // The expectation is adjusted once, outside the shell loop, because both shells are
            // compared with the same list. Their own results get the same adjustment, so neither
            // side keeps a difference that was set aside.
            if (c.adjust) {
                for (Seen& s : sent) c.adjust(s);
            }
            for (const char* shell : {"bash", "sh"}) {
                std::vector<Seen> got = via_shell(rec, shell, command);
                if (c.adjust) {
                    for (Seen& s : got) c.adjust(s);
                }
                EXPECT_EQ(got, sent) << shell << " ran:\n" << command;
                // If curl took a value for a file name, the content of that file would arrive as
                // the body or as a part. This is checked on its own, so it holds even where the
                // comparison would be satisfied.
                for (const Seen& s : got) {
                    EXPECT_EQ(s.body.find("TOP-SECRET"), std::string::npos) << shell;
                    for (const auto& part : s.parts) {
                        EXPECT_EQ(std::get<3>(part).find("TOP-SECRET"), std::string::npos);
                    }
                }
            }
            // The canary is not removed between cases, so the first failing label names the
            // culprit and later failures may only repeat it.
            EXPECT_FALSE(std::filesystem::exists(canary_)) << command;
        }
    }

    std::string canary_;
    std::string secret_;
};

using test::file_field;
using test::header;
using test::text_field;

// Removes each part of that name, and does nothing when there is none.
void drop_part(Seen& s, const std::string& name) {
    std::erase_if(s.parts, [&](const auto& p) { return std::get<0>(p) == name; });
}

TEST_F(CurlRoundTrip, CommandSendsWhatTheProgramSends) {
    Recorder rec(std::make_unique<httplib::Server>());
    // The same ways out of quoting as in the variable "evil", but with blanks between them, which
    // would also split the text into several words if it were left unquoted.
    const std::string evil =
        fmt::format("$(touch {0}) `touch {0}` ';touch {0};' \";touch {0};\"", canary_);
    // Files that multipart and file bodies send, with names curl's form syntax would split.
    const std::string odd_name = (dir_ / "a,b;c \"q\" \\ $(x).txt").string();
    test::write_file(odd_name, "odd file\n");
    const std::string bin_name = (dir_ / "it's.bin").string();
    // The length is given because the content starts with a NUL byte, at which a plain C string
    // would end: three special bytes, a blank, six letters and CR LF make 12.
    test::write_file(bin_name, std::string("\0\x01\xFF binary\r\n", 12));
    // curl reads standard input when a file argument is just "-". This file really has that name,
    // and its content must arrive.
    const std::string dash = (dir_ / "-").string();
    test::write_file(dash, "a file named dash");

    const std::vector<Case> cases = {
        {"GET with hostile header, query and path",
         [&](Request& r) {
             // The blank, the non-ASCII letter and the $(x) are appended without escaping, so the
             // send and the command must encode the path in the same way.
             r.url += "/caf\xC3\xA9 $(x)";
             r.headers = {header("X-Evil", evil), header("X-Var", "{{evil}}"),
                          header("X-Utf8", "\xE2\x82\xAC \xD8\xB9")};
             r.query_params = {{1, "q", evil, false}, {2, "u", "{{user}}", false}};
         }},
        {"request's own User-Agent and Accept",
         [&](Request& r) {
             r.headers = {header("User-Agent", "tallowfern/" TF_VERSION_TEXT),
                          header("Accept", "*/*")};
         }},
        {"JSON body with newlines, quotes and non-ASCII",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::JSON;
             // The line break at the end is part of the body. Losing it would change both the body
             // and the Content-Length.
             r.body.text = "{\"a\": \"it's\",\n \"b\": \"" + evil + "\", \"c\": \"caf\xC3\xA9\"}\n";
         }},
        {"text body that names a file",
         [&](Request& r) {
             r.method = HttpMethod::Put;
             r.body.type = BodyType::Text;
             // curl's data options take a leading @ as the name of a file to read. The eleven
             // characters themselves must arrive, not the content of secret.txt.
             r.body.text = "@secret.txt";
         }},
        {"XML and HTML bodies with a Content-Type row",
         [&](Request& r) {
             r.method = HttpMethod::Patch;
             r.body.type = BodyType::XML;
             r.body.text = "<a b='1'>{{evil}}</a>";
             r.headers = {header("Content-Type", "text/plain")};
         }},
        {"empty HTML body",
         [&](Request& r) {
             r.method = HttpMethod::Delete;
             r.body.type = BodyType::HTML;
         }},
        {"basic authorization",
         [&](Request& r) {
             r.auth.type = AuthType::Basic;
             r.auth.basic_username = "{{user}}";
             r.auth.basic_password = "p'w \xC3\xA9";
             r.headers = {header("Authorization", "dropped")};
         }},
        {"token authorization with prefix",
         [&](Request& r) {
             r.auth.type = AuthType::Token;
             r.auth.bearer_prefix = "Token";
             r.auth.bearer_token = evil;
         }},
        {"API key in a header",
         [&](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "X-Key";
             r.auth.api_key_value = "{{evil}}";
             // The first row differs from the key's header only in case, and header names are
             // compared without case. The second shows that an Authorization row is treated alike
             // by both sides when the authorization uses another header.
             r.headers = {header("x-key", "dropped"), header("Authorization", "kept")};
         }},
        {"API key in the query",
         [&](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "k";
             r.auth.api_key_value = "v w";
             r.auth.api_key_add_to = ApiKeyAddTo::QueryParam;
             r.query_params = {{1, "k", "1", false}, {2, "K", "2", false}};
         }},
        {"inherited authorization",
         [&](Request& r) {
             // The request keeps a pointer to this collection after setup has returned, until the
             // command is built and the send is over. A plain local variable would be gone by
             // then.
             static Collection parent;
             parent.auth.type = AuthType::Basic;
             parent.auth.basic_username = "from";
             parent.auth.basic_password = "parent";
             r.auth.type = AuthType::InheritFromParent;
             r.collection = &parent;
         }},
        {"path parameters and variables",
         [&](Request& r) {
             r.url += "/:id/:other";
             // With the variable filled in, the value is "alice/" and a non-ASCII letter, so it
             // holds a slash that came from a value and not from the URL's own structure.
             r.path_params["id"].value = "{{user}}/\xC3\xA9";
             r.path_params["other"].value = "{{evil}}";
             r.query_params = {{1, "who", "{{user}}", false}, {2, "off", "1", true}};
         }},
        {"URL-encoded body with hostile names and values",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             // curl's --data-urlencode gives '=' and '@' a meaning inside its argument, so these
             // names would be split or read as files if they were passed on as they are.
             r.body.structured = {text_field("a=@secret.txt", "x"), text_field("@k", evil),
                                  text_field("n", "line\nbreak"), text_field("e", "")};
         }},
        {"multipart with hostile names, values and paths",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::Form;
             r.headers = {header("Content-Type", "text/plain")};
             // In curl's -F a value that starts with @ or < names a file, ";type=" sets the type
             // and ";headers=@" reads headers from a file. The text fields try each of these, and
             // all of them must arrive as plain text. The "files" field adds an empty path between
             // two real ones.
             r.body.structured = {
                 text_field("plain", "@secret.txt"),
                 text_field("lt", "<secret.txt"),
                 text_field("typed", "@secret.txt;type=x/y", "text/plain"),
                 text_field("typed lt", "<secret.txt", "text/plain"),
                 text_field("quotes", "a \"b\" \\c\\ ;, 'd'\nline", "text/plain"),
                 text_field("params", "v", "text/plain; charset=utf-8"),
                 text_field("smuggle", "v", "text/plain;headers=@secret.txt"),
                 text_field("a=@id_rsa", "x"),
                 text_field("b=@id_rsa;x", "x", "text/plain"),
                 text_field("{{evil}}", evil),
                 file_field("files", {odd_name, "", bin_name}, "application/x-odd"),
                 file_field("dash", {dash}),
             };
         },
         [](Seen& s) {
             // Names holding '=' are left out of the command, and so their bytes from its
             // length.
             drop_part(s, "a=@id_rsa");
             drop_part(s, "b=@id_rsa;x");
             std::erase_if(s.headers, [](const auto& h) { return h.first == "content-length"; });
         }},
        {"file body",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::File;
             r.body.binary_path = bin_name;
         }},
        {"file body named dash",
         [&](Request& r) {
             r.method = HttpMethod::Put;
             r.body.type = BodyType::File;
             r.body.binary_path = dash;
         }},
        {"HEAD with a body",
         [&](Request& r) {
             // The answer to a HEAD request announces a Content-Length but carries no body. A
             // client that waited for those bytes would hang until the connection closes.
             r.method = HttpMethod::Head;
             r.body.type = BodyType::JSON;
             r.body.text = "{}";
         }},
        {"OPTIONS", [&](Request& r) { r.method = HttpMethod::Options; }},
        // Longer than the system lets one argument of a program be.
        {"long JSON body",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::JSON;
             // Linux limits a single argument to 131072 bytes, so a body of over 200000 cannot
             // stand on curl's command line and has to reach it another way.
             r.body.text = "[\"" + std::string(200000, 'j') + "\", \"it's\", \"{{evil}}\"]\r\n";
         }},
    };
    run_cases(rec, cases);

    // Redirects followed, by both.
    config_.follow_redirects = true;
    // Following the redirect gives two records, /redirect and then /rec/after. The lists are
    // compared whole, so a side that stops after the first request or changes the method on the
    // second is noticed.
    run_cases(rec, {{"POST through a 307", [&](Request& r) {
                         r.method = HttpMethod::Post;
                         r.url = rec.base("http") + "/redirect";
                         r.body.type = BodyType::Text;
                         r.body.text = "again";
                     }}});
}

// The value of the jar's cookie holds a single quote and a $(x), so it tests the quoting of
// cookies as well. The path /rec covers the /rec/x of run_cases, and the domain is the server's
// own address, so the cookie applies.
TEST_F(CurlRoundTrip, JarCookieReplacesTheCookieRow) {
    Recorder rec(std::make_unique<httplib::Server>());
    CookieJar* jar = jar_.get();
    Cookie c;
    c.domain = "127.0.0.1";
    c.path = "/rec";
    c.name = "sid";
    c.value = "it's $(x)";
    // The list of removals is empty, so this call only adds the cookie.
    cookie_jar_rebuild(jar, {}, &c);
    run_cases(rec, {{"jar cookie and a Cookie row",
                     [&](Request& r) { r.headers = {header("Cookie", "row=1")}; },
                     [](Seen& s) {
                         // The send also passes the row on; the command lets the jar's
                         // cookies take its place.
                         std::erase(s.headers,
                                    std::pair<std::string, std::string>("cookie", "row=1"));
                     }}});
}

// The certificate is made on the spot and signed by itself, so no client accepts it while it
// verifies. The transfers succeed only if the setting reaches both the send and the command.
TEST_F(CurlRoundTrip, VerificationOff) {
    const auto cert = dir_ / "cert.pem";
    const auto key = dir_ / "key.pem";
    const auto made =
        test::run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                           "/CN=127.0.0.1", "-keyout", key.string(), "-out", cert.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // SSLServer derives from Server, so the recorder runs it unchanged. The scheme "https" in the
    // case has to go with it, as base() only puts the text in front of the address.
    Recorder rec(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    config_.disable_ssl_verification = true;
    run_cases(rec, {{"https with verification off",
                     [&](Request& r) {
                         r.method = HttpMethod::Post;
                         r.body.type = BodyType::JSON;
                         r.body.text = "{\"x\": 1}";
                         r.headers = {header("X-A", "b")};
                     },
                     nullptr, "https"}});
}

// Names with blanks around them, blank names and names from variables: the send and the
// command text build them with one function, and the bytes on the wire are the same. So are
// those of a body longer than one argument of a program may be.
TEST_F(CurlRoundTrip, OddNamesArriveByteForByteTheSame) {
    // This server keeps the raw text of a request, so header order and spelling are compared too,
    // which normalise would level out. "Connection: close" makes each request come over a
    // connection of its own.
    test::RawServer server([](int fd, const std::string&) {
        test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    // The blanks come from the value of the variable, so a name is clean only if it is trimmed
    // after the variable has been filled in.
    set_variable("pad", "  X-From-Var\t");
    const std::vector<std::pair<const char*, std::function<void(Request&)>>> cases = {
        {"header names",
         [](Request& r) {
             // Names lose the blanks around them, and a row whose name is empty or all blanks is
             // dropped with its value. The values "orphan" and "blank" mark such rows for the
             // checks at the end.
             r.headers = {header("X-First", "1"),       header("  X-Spaced  ", "v1"),
                          header("\tX-Tab\t", "v2"),    header("", "orphan"),
                          header("   ", "blank"),       header("{{pad}}", "var"),
                          header("X-Last", "  padded ")};
         }},
        {"url-encoded names",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             r.body.structured = {text_field("  k  ", "v"), text_field("", "orphan"),
                                  text_field(" ", "blank"), text_field("a b", "c d"),
                                  text_field("{{pad}}", "var")};
         }},
        {"long URL-encoded body",
         [](Request& r) {
             r.method = HttpMethod::Put;
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             // 140000 bytes are over the 131072 that Linux allows for one argument. The " & '" at
             // the end would start a new field or close a quote if it were not encoded.
             r.body.structured = {text_field("big", std::string(140000, 'u') + " & '"),
                                  text_field("small", "@secret.txt")};
         }},
        {"multipart names",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::Form;
             r.body.structured = {text_field(" m ", "1"), text_field("", "orphan"),
                                  text_field("  ", "x"), text_field("n", "2"),
                                  text_field("{{pad}}", "var")};
         }},
    };
    for (const auto& [label, setup] : cases) {
        SCOPED_TRACE(label);
        Request r;
        r.auth.type = AuthType::NoAuth;
        r.url = server.base() + "/odd";
        setup(r);
        const std::string command = build_request_curl_command(r, context());
        // The command explains what it leaves out in a shell comment, so no '#' means that the
        // request is complete. A case added here must not contain a '#' of its own.
        ASSERT_EQ(command.find('#'), std::string::npos) << command;  // nothing left out
        // The server's list grows over all cases, so this count marks where the current case
        // begins: the send is stored at this index and the command's request right after it.
        const std::size_t before = server.requests().size();
        send_request(r, context());
        // The wait also fixes the order. If the shell started earlier, its request could arrive
        // first and the two would be mixed up.
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(15)));
        const auto result = run_shell("bash", command);
        ASSERT_EQ(result.exit_code, 0) << result.err << "\n" << command.substr(0, 2000);
        const std::vector<std::string> seen = server.requests();
        // Exactly one request from each side is expected. A retry or a missing request would make
        // the indexes below point at the wrong text.
        ASSERT_EQ(seen.size(), before + 2);
        // Multipart boundaries are random on each side, so they are replaced by a fixed one before
        // the bytes are compared. Everything else must match exactly.
        const std::string sent = test::with_fixed_boundary(seen[before]);
        EXPECT_EQ(test::with_fixed_boundary(seen[before + 1]), sent) << command.substr(0, 2000);
        // No line without a name, no folded line, no name with blanks around it.
        EXPECT_EQ(sent.find("\r\n:"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("\r\n "), std::string::npos) << sent;
        EXPECT_EQ(sent.find("\r\n\t"), std::string::npos) << sent;
        // The search covers headers and body alike, so it also catches a row that lost its name
        // but still had its value sent.
        EXPECT_EQ(sent.find("orphan"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("blank"), std::string::npos) << sent;
    }
}

}  // namespace
}  // namespace tf
