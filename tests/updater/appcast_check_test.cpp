// The appcast check over HTTPS with a CA of the test's own: small feeds as a table (the posts in order, the
// stored offer, last_check and standard error), the namespaces of the feed, the agent's limits and
// refusals (python3's urllib with the same CA as the reference for what passes), the proxy choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "logging/log_capture.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "updater/appcast_check.hpp"
#include "updater/http_agent.hpp"
#include "updater/state.hpp"

namespace qm::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The feed() helper puts this declaration on the root element, which is what makes the sparkle:
// names written by item() resolve. The ParseAppcast tests bind the same namespace by themselves,
// under other prefixes.
constexpr std::string_view kSparkle = "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"";

// The test PKI the build made (tests/support/make-update-test-pki): a CA with a server certificate for
// 127.0.0.1 and localhost, another CA with its own server certificate, and a self-signed one.
class Pki
{
  public:
    // Looks at presence only. SetUp asserts it ahead of the port checks, so a missing PKI is
    // reported as such and not as a server that did not start.
    bool ok() const { return fs::exists(dir_ / "ca.pem") && fs::exists(dir_ / "self_signed.pem"); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    fs::path dir_ = test::binary_dir() / "tests/updater/pki";
};

// One HTTPS server process. The name picks the certificate, the key and the log file together, so
// servers with the same root serve the same files and differ only in whom a client has to trust.
class Server
{
  public:
    Server(const Pki& pki, const std::string& name, const fs::path& root)
    {
        // Standard error goes to a log named after the certificate, inside the served directory.
        // Servers that share a root therefore need different names.
        test::ChildProcess::Options options;
        options.errors = root / (name + ".log");
        // No port is passed in. The child reports the one it has on its first line of output.
        child_ = test::ChildProcess::start(
            {"/usr/bin/python3", (test::source_dir() / "tests/support/https_test_server.py").string(),
             "--cert", pki.path(name + ".pem"), "--key", pki.path(name + ".key"), "--root", root.string()},
            options);
        // The constructor does not fail by itself. If the child does not start, prints no line
        // within ten seconds or prints something that is not a number (atoi then gives 0), port_
        // stays 0, and SetUp turns that into a test failure.
        if (child_) {
            if (const auto line = child_->read_line(10s)) {
                port_ = std::atoi(line->c_str());
            }
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const
    {
        return fmt::format("https://127.0.0.1:{}{}", port_, path);
    }

  private:
    // Held as a member so that the process handle lives as long as the Server. It is empty when
    // the start failed.
    std::optional<test::ChildProcess> child_;
    int port_ = 0;
};

// The posted changes in order, as text.
class RecordingPosts final : public WindowPosts
{
  public:
    void post_up_to_date() override { posts.push_back("up to date"); }
    void post_update_available(std::string display_version, std::string notes, bool has_link) override
    {
        // The brackets keep empty notes visible: version 2.1 without notes or link becomes
        // "available 2.1 [] link=false". The expected strings of the tables depend on this exact
        // form.
        posts.push_back(fmt::format("available {} [{}] link={}", display_version, notes, has_link));
    }
    void post_check_error(std::string message) override { posts.push_back("error " + message); }
    void post_progress(std::string text, float fraction) override
    {
        posts.push_back(fmt::format("progress {} {}", text, fraction));
    }
    void post_ready_to_install() override { posts.push_back("ready"); }
    void post_install_error(std::string message, bool has_link) override
    {
        posts.push_back(fmt::format("install error {} {}", message, has_link));
    }
    void post_quit() override { posts.push_back("quit"); }

    // Tests compare the whole vector, so an extra, missing or reordered post fails as well as a
    // wrong one.
    std::vector<std::string> posts;
};

// The servers and the directory they serve are shared by the tests of the suite, since starting
// three processes per test would be slow. Files written by one test stay there for the next, so
// each test writes what it needs to read.
struct AppcastCheck : ::testing::Test
{
    // The order matters: the feeds directory has to exist before the servers start, because it is
    // their root and their logs are opened in it. All three serve the same directory under
    // different certificates.
    static void SetUpTestSuite()
    {
        pki = new Pki();
        root = new test::TempDir("qm-update-server");
        fs::create_directories(root->path() / "feeds");
        server = new Server(*pki, "server", root->path() / "feeds");
        other = new Server(*pki, "other_server", root->path() / "feeds");
        self_signed = new Server(*pki, "self_signed", root->path() / "feeds");
    }
    // Reverse order of the set-up: the servers go before the directory that holds their logs and
    // the files they serve.
    static void TearDownTestSuite()
    {
        delete self_signed;
        delete other;
        delete server;
        delete root;
        delete pki;
    }
    // A fatal failure here keeps the test body from running, so the tests can use the pointers and
    // ports without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(pki->ok());
        ASSERT_GT(server->port(), 0);
        ASSERT_GT(other->port(), 0);
        ASSERT_GT(self_signed->port(), 0);
    }

    // Trusts only the first CA, which is why the server named "server" is accepted and the other
    // two are refused. Tests that provoke a timeout copy these options and shorten head_limit.
    HttpAgentOptions options() const
    {
        HttpAgentOptions o;
        o.ca_file = pki->path("ca.pem");
        o.connect_limit = 5s;
        o.head_limit = 5s;
        return o;
    }

    static Pki* pki;
    static test::TempDir* root;
    static Server* server;
    static Server* other;
    static Server* self_signed;
};
// Plain pointers, so nothing is started during static initialisation. They are null until
// SetUpTestSuite runs.
Pki* AppcastCheck::pki = nullptr;
test::TempDir* AppcastCheck::root = nullptr;
Server* AppcastCheck::server = nullptr;
Server* AppcastCheck::other = nullptr;
Server* AppcastCheck::self_signed = nullptr;

// Wraps the items in a complete feed. Both arguments are inserted as raw XML without escaping,
// with channel_extra ahead of the items, so the caller has to pass well-formed text unless the
// test wants a parse error.
std::string feed(const std::string& items, const std::string& channel_extra = "")
{
    return fmt::format(
        "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" {}><channel><title>Q</title>{}{}</channel></rss>\n",
        kSparkle, channel_extra, items);
}

// One item whose title, download address and version all come from the version. The extra text
// becomes child elements of the item, enclosure_extra becomes attributes of the enclosure. The
// length is a string so that rows can write malformed values such as "12a".
std::string item(const std::string& version, const std::string& extra = "",
                 const std::string& enclosure_extra = "", const std::string& length = "1000")
{
    // The placeholders are numbered, and the arguments stand in another order than the parameters:
    // {1} is enclosure_extra and {2} is extra. Swapping them would put attributes where elements
    // belong.
    return fmt::format(
        "<item><title>Version {0}</title>{2}<enclosure url=\"https://dl.example/q-{0}.AppImage\" "
        "sparkle:version=\"{0}\" length=\"{3}\" {1}/></item>",
        version, enclosure_extra, extra, length);
}

TEST_F(AppcastCheck, FeedsTable)
{
    // The port is known only once the server runs, so this address, and with it the table, has to
    // be built inside the test. The /files/ path leads to the feeds directory.
    const std::string notes_url = server->url("/files/notes.html");
    test::write_text(root->path() / "feeds" / "notes.html", "<h2>New</h2><ul><li>One</li></ul>");
    struct Case
    {
        const char* what;
        std::string feed;
        bool interactive;
        std::optional<std::string> skipped; // stored before the check
        std::vector<std::string> posts;
        // Without a value the session must hold no offer at all, and the length below is not
        // looked at.
        std::optional<std::string> offer_version;
        // Rows are filled by position, so a row that sets one of the later fields has to spell out
        // those before it, even where they equal the defaults.
        std::string err{};
        // False for feeds that were fetched but could not be read: such a check must not be stored
        // as done.
        bool last_check = true;
        std::uint64_t length = 1000;
    };
    // The installed version is 1.9 in every row. Versions compare by numeric parts, so 1.10 is
    // newer than 1.9 and 1.2 is older. An enclosure for another system is passed over and the next
    // one tried, and the system name matches whole and without regard to case: LINUX is taken,
    // linux64 is not. A skipped version silences only the background check. A length of "+123"
    // reads as 123, while "-1", "12a" and an empty one give 0 and leave the offer standing.
    const Case cases[] = {
        {"windows enclosure then none",
         feed("<item><title>T</title><enclosure url=\"https://dl.example/w.exe\" sparkle:version=\"2.0\" "
              "sparkle:os=\"windows\"/><enclosure url=\"https://dl.example/l.AppImage\" "
              "sparkle:version=\"2.1\" "
              "length=\"5\"/></item>"),
         true,
         std::nullopt,
         {"available 2.1 [] link=false"},
         "2.1",
         "",
         true,
         5},
        {"LINUX taken",
         feed(item("2.0", "", "sparkle:os=\"LINUX\"")),
         true,
         std::nullopt,
         {"available 2.0 [] link=false"},
         "2.0"},
        {"linux64 passed",
         feed(item("2.0", "", "sparkle:os=\"linux64\"")),
         true,
         std::nullopt,
         {"up to date"},
         std::nullopt},
        {"1.2 and 1.10 against 1.9",
         feed(item("1.2") + item("1.10")),
         true,
         std::nullopt,
         {"available 1.10 [] link=false"},
         "1.10"},
        {"equal versions: the later",
         feed(item("2.0", "<link>https://a.example/</link>") +
              item("2.0", "<link>https://b.example/</link>")),
         true,
         std::nullopt,
         {"available 2.0 [] link=true"},
         "2.0"},
        {"skipped, background", feed(item("2.0")), false, "2.0", {"quit"}, std::nullopt},
        {"skipped, interactive", feed(item("2.0")), true, "2.0", {"available 2.0 [] link=false"}, "2.0"},
        {"skipped another, background",
         feed(item("2.0")),
         false,
         "1.95",
         {"available 2.0 [] link=false"},
         "2.0"},
        {"length +123",
         feed(item("2.0", "", "", "+123")),
         true,
         std::nullopt,
         {"available 2.0 [] link=false"},
         "2.0",
         "",
         true,
         123},
        {"length -1",
         feed(item("2.0", "", "", "-1")),
         true,
         std::nullopt,
         {"available 2.0 [] link=false"},
         "2.0",
         "",
         true,
         0},
        {"length 12a",
         feed(item("2.0", "", "", "12a")),
         true,
         std::nullopt,
         {"available 2.0 [] link=false"},
         "2.0",
         "",
         true,
         0},
        {"length empty",
         feed(item("2.0", "", "", "")),
         true,
         std::nullopt,
         {"available 2.0 [] link=false"},
         "2.0",
         "",
         true,
         0},
        {"empty channel, interactive", feed(""), true, std::nullopt, {"up to date"}, std::nullopt},
        {"empty channel, background", feed(""), false, std::nullopt, {"quit"}, std::nullopt},
        {"notes 404: the description",
         feed(item("2.0", "<sparkle:releaseNotesLink>" + server->url("/files/missing.html") +
                              "</sparkle:releaseNotesLink><description><![CDATA[<p>From <b>the</b> "
                              "feed</p>]]></description>")),
         true,
         std::nullopt,
         {"available 2.0 [From the feed] link=false"},
         "2.0",
         "orvelcast: couldn't fetch release notes from " + server->url("/files/missing.html") +
             ": The requested URL returned error: 404\n"},
        {"notes fetched",
         feed(item("2.0", "<sparkle:releaseNotesLink>" + notes_url +
                              "</sparkle:releaseNotesLink><description>d</description>")),
         true,
         std::nullopt,
         {"available 2.0 [New\n\u2022 One] link=false"},
         "2.0"},
        {"a file: notes link",
         feed(item("2.0", "<sparkle:releaseNotesLink>file:///etc/hostname</sparkle:releaseNotesLink>")),
         true,
         std::nullopt,
         {"available 2.0 [] link=false"},
         "2.0",
         "orvelcast: couldn't fetch release notes from file:///etc/hostname: Protocol \"file\" not supported "
         "or disabled in libcurl\n"},
        {"channel link as fallback",
         feed(item("2.0", "<sparkle:shortVersionString>Two</sparkle:shortVersionString>"),
              "<link> https://c.example/ </link>"),
         true,
         std::nullopt,
         {"available Two [] link=true"},
         "2.0"},
        {"doctype",
         "<!DOCTYPE rss>" + feed(item("2.0")),
         true,
         std::nullopt,
         {"error the update feed isn't valid XML: a document type declaration is not allowed"},
         std::nullopt,
         "orvelcast: the update feed isn't valid XML: a document type declaration is not allowed\n",
         false},
        {"doctype, background",
         "<!DOCTYPE rss>" + feed(item("2.0")),
         false,
         std::nullopt,
         {"quit"},
         std::nullopt,
         "orvelcast: the update feed isn't valid XML: a document type declaration is not allowed\n",
         false},
        {"not XML",
         "<rss><channel>",
         true,
         std::nullopt,
         {"error the update feed isn't valid XML: Start-end tags mismatch at offset 13"},
         std::nullopt,
         "orvelcast: the update feed isn't valid XML: Start-end tags mismatch at offset 13\n",
         false},
        {"no channel",
         "<rss/>",
         true,
         std::nullopt,
         {"error the update feed has no <channel>"},
         std::nullopt,
         "orvelcast: the update feed has no <channel>\n",
         false},
    };
    // Gives each row a file of its own: feed0.xml, feed1.xml and so on.
    int number = 0;
    for (const auto& c : cases) {
        // A new, empty state directory for each row, so a skipped version or last_check stored by
        // one row cannot influence the next.
        const test::TempDir config_home("qm-update-state");
        const MapEnvironment env{{"XDG_CONFIG_HOME", config_home.path().string()}};
        std::ostringstream err;
        if (c.skipped) {
            // Has to come before the check, which reads the stored value. It writes to the same
            // stream as the check, so a message from the saving itself would also fail the
            // comparison of err.
            save_updater_state(env, "Quillmarsh Viewer Pro", "skipped_version", *c.skipped, err);
        }
        const std::string name = fmt::format("feed{}.xml", number++);
        test::write_text(root->path() / "feeds" / name, c.feed);
        auto config = std::make_shared<HelperConfig>();
        config->appcast_url = server->url("/files/" + name);
        config->app_name = "Quillmarsh Viewer Pro";
        config->app_version = "1.9";
        // The test keeps its own references to the posts and the session, because the results are
        // read from them after the call.
        auto posts = std::make_shared<RecordingPosts>();
        auto session = std::make_shared<UpdateSession>();
        // A fixed time, so that the stored last_check can be compared with an exact text: the same
        // seconds in decimal, "1773479702".
        const test::FakeClock clock{std::chrono::sys_seconds{std::chrono::seconds{1'773'479'702}}};
        // The expectations follow at once, so the fetch, its posts and the writing of the state
        // all have to be finished when this returns.
        fetch_appcast({config, posts, session, c.interactive, env, clock, err, options()});

        EXPECT_EQ(posts->posts, c.posts) << c.what;
        EXPECT_EQ(err.str(), c.err) << c.what;
        // A row that expects no last_check compares with an empty optional, so a value stored by
        // mistake fails too.
        EXPECT_EQ(read_updater_state(env, "Quillmarsh Viewer Pro", "last_check"),
                  c.last_check ? std::optional<std::string>("1773479702") : std::nullopt)
            << c.what;
        if (c.offer_version) {
            // Fatal, because the next lines dereference the offer. A failure here ends the table
            // at this row.
            ASSERT_TRUE(session->offer) << c.what;
            EXPECT_EQ(session->offer->version, *c.offer_version) << c.what;
            EXPECT_EQ(session->offer->length, c.length) << c.what;
        } else {
            EXPECT_FALSE(session->offer) << c.what;
        }
    }
}

// A feed that cannot be fetched: one stderr line; interactive, the error without a download page;
// background, only the quit request; nothing stored.
TEST_F(AppcastCheck, FeedFetchFailures)
{
    struct Case
    {
        std::string url;
        std::string error;
    };
    // The size row asks for one byte more than the limit of 10485760 (10 * 1024 * 1024). In the
    // two rows with foreign certificates the handshake fails before any request is sent, so it
    // does not matter whether feed0.xml exists when this test runs alone.
    const Case cases[] = {
        {server->url("/status/500"), "The requested URL returned error: 500"},
        {server->url("/bytes/10485761"), "the response is larger than 10485760 bytes"},
        {server->url("/to?file:///etc/hostname"), "Protocol \"file\" not supported or disabled in libcurl"},
        {other->url("/files/feed0.xml"), "SSL certificate problem: unable to get local issuer certificate"},
        {self_signed->url("/files/feed0.xml"), "SSL certificate problem: self-signed certificate"},
        {server->url("/slow-head/1500"), "no response within 200 ms"},
    };
    auto quick = options();
    // The slow-head row quotes this value in its expected message, so the two have to change
    // together.
    quick.head_limit = 200ms;
    for (const auto& c : cases) {
        // Each failure runs in both modes: standard error must be the same, only the posts differ.
        for (const bool interactive : {true, false}) {
            const test::TempDir config_home("qm-update-state");
            const MapEnvironment env{{"XDG_CONFIG_HOME", config_home.path().string()}};
            std::ostringstream err;
            auto config = std::make_shared<HelperConfig>();
            config->appcast_url = c.url;
            config->app_name = "Quillmarsh Viewer Pro";
            config->app_version = "1.9";
            auto posts = std::make_shared<RecordingPosts>();
            auto session = std::make_shared<UpdateSession>();
            // The default time will do, since no last_check may be stored here.
            const test::FakeClock clock;
            fetch_appcast({config, posts, session, interactive, env, clock, err, quick});
            const std::string message = "couldn't reach the update server: " + c.error;
            EXPECT_EQ(err.str(), "orvelcast: " + message + "\n") << c.url;
            // With the 500 row this is "error couldn't reach the update server: The requested URL
            // returned error: 500" when interactive, and just "quit" in the background.
            EXPECT_EQ(posts->posts, std::vector<std::string>{interactive ? "error " + message : "quit"})
                << c.url;
            EXPECT_FALSE(session->offer) << c.url;
            // Stricter than reading last_check back: a failed fetch must not even create the state
            // directory.
            EXPECT_FALSE(fs::exists(config_home.path() / "orvelcast")) << c.url;
        }
    }
}

// The agent's refusals, each with its message; python3's urllib, trusting the same CA, agrees on what
// passes.
TEST_F(AppcastCheck, AgentLimitsAndTrust)
{
    HelperConfig config;
    config.app_name = "Quillmarsh Viewer Pro";
    config.app_version = "4.0.10";
    auto quick = options();
    quick.head_limit = 200ms;
    struct Case
    {
        std::string url;
        std::string error; // empty: the body
        std::string body{};
        // Set only where urllib is expected to agree. The size and time limits are the agent's
        // own, and urllib opens file: addresses by default, so it is no reference for those rows.
        bool urllib_checks = false;
    };
    // The limits are tested on both sides: 10 redirects arrive and 11 do not, 10485760 bytes pass
    // and 10485761 do not. The endless response can end only by the agent counting what it
    // receives. A file: address is refused both directly and as the target of a redirect.
    const Case cases[] = {
        {server->url("/redirect/10"), "", "arrived", true},
        {server->url("/redirect/11"), "Maximum (10) redirects followed"},
        {server->url("/status/404"), "The requested URL returned error: 404", "", true},
        {server->url("/bytes/10485760"), "", std::string(10'485'760, 'a')},
        {server->url("/bytes/10485761"), "the response is larger than 10485760 bytes"},
        {server->url("/endless"), "the response is larger than 10485760 bytes"},
        {server->url("/to?file:///etc/hostname"), "Protocol \"file\" not supported or disabled in libcurl"},
        {"file:///etc/hostname", "Protocol \"file\" not supported or disabled in libcurl"},
        {other->url("/redirect/0"), "SSL certificate problem: unable to get local issuer certificate", "",
         true},
        {self_signed->url("/redirect/0"), "SSL certificate problem: self-signed certificate", "", true},
        {server->url("/slow-head/1500"), "no response within 200 ms"},
        {server->url("/trickle/100/5"), "", "aaaaa"},
        {server->url("/no-length/notes.html"), "", "<h2>New</h2><ul><li>One</li></ul>"},
    };
    // Written again although FeedsTable writes the same file, so that this test also passes when
    // it is run alone.
    test::write_text(root->path() / "feeds" / "notes.html", "<h2>New</h2><ul><li>One</li></ul>");
    // The empty environment keeps proxy settings of the machine out of the test. One agent serves
    // all rows, so it also has to stay usable after a failed fetch.
    const auto agent = build_update_http_agent(config, MapEnvironment{}, quick);
    // The spaces of the app name are dropped, because a space separates the products in a
    // User-Agent header. The second product is compared literally and has to be updated here when
    // it changes.
    EXPECT_EQ(agent.user_agent(), "QuillmarshViewerPro/4.0.10 Orvelcast/0.1.2");
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto text = agent.fetch_text(c.url);
        if (c.error.empty()) {
            // The error is printed with the address, as the rows have no names. Being fatal, it
            // also guards the dereference below.
            ASSERT_TRUE(text) << c.url << ": " << text.error();
            EXPECT_EQ(*text, c.body) << c.url;
        } else {
            ASSERT_FALSE(text) << c.url;
            EXPECT_EQ(text.error(), c.error) << c.url;
        }
        // Bounds every row, so a limit that takes effect far too late fails even if its message is
        // right.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.url;
        if (c.urllib_checks) {
            // The script gets the CA and the address as arguments in single quotes, so neither may
            // contain one. Any exception, including the one urlopen raises for a 404, ends python
            // with a non-zero status.
            const std::string reference = "/usr/bin/python3 -c 'import ssl, sys, urllib.request\n"
                                          "ctx = ssl.create_default_context(cafile=sys.argv[1])\n"
                                          "urllib.request.urlopen(sys.argv[2], context=ctx).read()' '" +
                                          pki->path("ca.pem") + "' '" + c.url + "' 2>/dev/null";
            // Only success or failure is compared, since the two libraries word their errors
            // differently.
            EXPECT_EQ(std::system(reference.c_str()) == 0, c.error.empty()) << "urllib on " << c.url;
        }
    }
    // Not UTF-8.
    test::write_text(root->path() / "feeds" / "latin1.txt", "caf\xe9");
    // The byte E9 would open a three-byte sequence in UTF-8, but the file ends there, so the text
    // is refused instead of being passed on damaged.
    const auto latin1 = agent.fetch_text(server->url("/files/latin1.txt"));
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error(), "the response isn't valid UTF-8");
}

TEST(ChooseProxy, Table)
{
    struct Case
    {
        MapEnvironment env;
        ProxyChoice choice;
    };
    // The rows fix the precedence: ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY,
    // http_proxy. The first one that is set wins, so an empty ALL_PROXY hides a filled http_proxy.
    // The exceptions are chosen separately, NO_PROXY before no_proxy, and are returned even when
    // there is no proxy.
    const Case cases[] = {
        {{}, {}},
        {{{"http_proxy", "h"}, {"HTTP_PROXY", "H"}}, {"H", std::nullopt}},
        {{{"http_proxy", "h"}}, {"h", std::nullopt}},
        {{{"https_proxy", "s"}, {"HTTP_PROXY", "H"}}, {"s", std::nullopt}},
        {{{"HTTPS_PROXY", "S"}, {"https_proxy", "s"}}, {"S", std::nullopt}},
        {{{"all_proxy", "a"}, {"HTTPS_PROXY", "S"}}, {"a", std::nullopt}},
        {{{"ALL_PROXY", "A"}, {"all_proxy", "a"}, {"http_proxy", "h"}}, {"A", std::nullopt}},
        {{{"ALL_PROXY", ""}, {"http_proxy", "h"}}, {"", std::nullopt}}, // set, though empty
        {{{"no_proxy", "n"}}, {std::nullopt, "n"}},
        {{{"NO_PROXY", "N"}, {"no_proxy", "n"}, {"https_proxy", "s"}}, {"s", "N"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(choose_proxy(cases[i].env), cases[i].choice) << i;
    }
}

// A proxy from the environment seam is used: a fetch through a proxy that is not there fails to connect,
// and the same host in NO_PROXY goes direct.
TEST_F(AppcastCheck, ProxyFromTheEnvironmentSeam)
{
    HelperConfig config;
    // Port 1 on the loopback address, where no proxy is expected to listen, so the connection
    // fails quickly and without leaving the machine.
    const MapEnvironment through{{"HTTPS_PROXY", "http://127.0.0.1:1"}};
    const auto failed =
        build_update_http_agent(config, through, options()).fetch_text(server->url("/redirect/0"));
    ASSERT_FALSE(failed);
    // Only the address is searched for, not the full wording. It is the proxy's port and not the
    // server's, which shows where the agent tried to connect.
    EXPECT_NE(failed.error().find("127.0.0.1 port 1"), std::string::npos) << failed.error();
    // The dead proxy stays configured, so the fetch can succeed only because NO_PROXY takes the
    // host out.
    const MapEnvironment direct{{"HTTPS_PROXY", "http://127.0.0.1:1"}, {"NO_PROXY", "127.0.0.1"}};
    const auto fetched =
        build_update_http_agent(config, direct, options()).fetch_text(server->url("/redirect/0"));
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(*fetched, "arrived");
}

// Namespaces as the feed binds them: Sparkle under another prefix, Sparkle as a default namespace on a
// child element, a bound prefix of another namespace, and an unprefixed attribute, which has none.
TEST(ParseAppcast, Namespaces)
{
    const std::string sparkle = "http://www.andymatuschak.org/xml-namespaces/sparkle";
    struct Case
    {
        const char* what;
        std::string xml;
        std::vector<std::string> versions; // of the items read
    };
    // By the XML namespace rules a default namespace covers elements but not attributes, hence no
    // version 5. Element text is trimmed, so " 4 " reads as "4". An item that lacks a usable
    // version or address is left out of the result, and an unbound prefix counts as no match, not
    // as broken XML.
    const Case cases[] = {
        {"prefix sp",
         "<rss xmlns:sp=\"" + sparkle +
             "\"><channel><item><enclosure url=\"u\" sp:version=\"2\"/></item></channel></rss>",
         {"2"}},
        {"prefix bound on the enclosure",
         "<rss><channel><item><enclosure xmlns:x=\"" + sparkle +
             "\" url=\"u\" x:version=\"3\"/></item></channel></rss>",
         {"3"}},
        {"default namespace on the child element",
         "<rss><channel><item><enclosure url=\"u\"/><version xmlns=\"" + sparkle +
             "\"> 4 </version></item></channel></rss>",
         {"4"}},
        {"unprefixed version attribute",
         "<rss xmlns=\"" + sparkle +
             "\"><channel><item><enclosure url=\"u\" version=\"5\"/></item></channel></rss>",
         {}},
        {"unprefixed version element without the namespace",
         "<rss><channel><item><enclosure url=\"u\"/><version>6</version></item></channel></rss>",
         {}},
        {"another namespace",
         "<rss xmlns:sp=\"http://example.org/sparkle\"><channel><item><enclosure url=\"u\" "
         "sp:version=\"7\"/></item></channel></rss>",
         {}},
        {"an unbound prefix",
         "<rss><channel><item><enclosure url=\"u\" sp:version=\"8\"/></item></channel></rss>",
         {}},
        {"a channel at any depth, in any namespace",
         "<a:feed xmlns:a=\"urn:a\" xmlns:s=\"" + sparkle +
             "\"><b><a:channel><a:item><a:enclosure a:url=\"u\" "
             "s:version=\"9\"/></a:item></a:channel></b></a:feed>",
         {"9"}},
        {"no url: the item is skipped, a later enclosure not tried",
         "<rss xmlns:s=\"" + sparkle +
             "\"><channel><item><enclosure s:version=\"1\"/><enclosure url=\"u\" "
             "s:version=\"2\"/></item></channel></rss>",
         {}},
    };
    for (const auto& c : cases) {
        const auto items = parse_appcast(c.xml);
        // Rows that expect no versions also have to parse: dropping an item is not an error.
        ASSERT_TRUE(items) << c.what << ": " << items.error();
        std::vector<std::string> versions;
        for (const auto& i : *items) {
            versions.push_back(i.version);
        }
        EXPECT_EQ(versions, c.versions) << c.what;
    }
}

// Covers the choice between competing sources as well as the fields: the version attribute of the
// enclosure wins over the version element, and the link of the item over that of the channel. The
// title joins the text of nested elements, so " T <b>x</b>" becomes "T x".
TEST(ParseAppcast, EveryFieldOfAnItem)
{
    const std::string xml =
        "<rss "
        "xmlns:s=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><link>https://chan/</link>"
        "<item><title> T <b>x</b></title><s:version>ignored</s:version>"
        "<enclosure url=\" https://dl/q \" length=\"+77\" s:version=\" 2.0 \" s:shortVersionString=\"Two\" "
        "s:edSignature=\"c2ln\"/><s:releaseNotesLink> https://n/ </s:releaseNotesLink>"
        "<description>  </description><link><![CDATA[https://l/]]></link></item></channel></rss>";
    const auto items = parse_appcast(xml);
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1U);
    // Starts from the defaults and is compared as a whole at the end, so a field that is not set
    // below has to come out of the parser with its default value.
    AppcastItem expected;
    expected.title = "T x";
    expected.version = " 2.0 "; // attributes as written
    expected.display_version = "Two";
    // Only element text is trimmed. The address stands in an attribute and keeps its spaces,
    // unlike the notes link and the link below.
    expected.url = " https://dl/q ";
    expected.ed_signature = "c2ln";
    expected.release_notes_link = "https://n/";
    expected.description = std::nullopt; // empty once trimmed
    expected.link = "https://l/";
    expected.length = 77;
    EXPECT_EQ(items->front(), expected);
}

} // namespace
} // namespace qm::updater
