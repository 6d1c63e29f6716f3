// The support desk against a scripted HTTPS peer on loopback: the form it posts, what counts as
// delivered, what is kept in feedback.json (read back by python3's json) and the resend of kept lines.
#include "net/support/feedback_form.hpp"
#include "net/support/support_desk.hpp"

#include "support/asio_run.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/https_test_peer.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qm::support {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;
using Peer = test::HttpsTestPeer;

// --- The form and the saved line, no sockets ---

TEST(FeedbackForm, BodyAndSavedLine)
{
    // One form with its two expected encodings: `body` is what goes over the wire as a urlencoded
    // POST, `line` is the JSON text kept in the file, final LF included.
    struct Case
    {
        const char* name;
        std::string message;
        std::string email;
        std::string body;
        std::string line;
    };
    // The two encodings differ in more than escaping: the form sends name, email, subject, message
    // in that order, while the JSON line has its keys sorted. The e-mail fills the name as well.
    // In the body a space turns into "+", LF into %0A, and é, two bytes in UTF-8, into %C3%A9;
    // "*-._" stay as they are, but "~" becomes %7E. In the raw strings \n is a backslash and an n,
    // and only the separate "\n" literal is a real line break.
    const std::vector<Case> cases{
        {"quotes and a line break, no e-mail", "a\nb \"c\"", "",
         "name=&email=&subject=Quillmarsh+Feedback+Submission&message=a%0Ab+%22c%22",
         R"({"email":"","message":"a\nb \"c\"","name":"","subject":"Quillmarsh Feedback Submission"})"
         "\n"},
        {"UTF-8 and the bytes kept as they are", "Caf\xc3\xa9 *-._~+&=", "me@example.org",
         "name=me%40example.org&email=me%40example.org&subject=Quillmarsh+Feedback+Submission&message=Caf%C3%"
         "A9+*-._%7E%2B%26%3D",
         "{\"email\":\"me@example.org\",\"message\":\"Caf\xc3\xa9 *-._~+&=\",\"name\":\"me@example.org\","
         "\"subject\":\"Quillmarsh Feedback Submission\"}\n"},
        {"spaces untrimmed, a backslash and a tab", "  x\\\t ", " ",
         "name=+&email=+&subject=Quillmarsh+Feedback+Submission&message=++x%5C%09+",
         R"({"email":" ","message":"  x\\\t ","name":" ","subject":"Quillmarsh Feedback Submission"})"
         "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedbackRecord form = feedback_form(c.message, c.email);
        EXPECT_EQ(urlencoded_form(form), c.body);
        EXPECT_EQ(saved_feedback_line(form), c.line);
        // The parser takes a line without its LF, so the last character is cut off first. Reading
        // back must give the same record, or a kept submission would change when it is resent.
        auto back = parse_saved_feedback(c.line.substr(0, c.line.size() - 1));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back.value(), form);
    }
}

TEST(FeedbackForm, SavedLinesReadBack)
{
    struct Case
    {
        const char* line;
        bool parses;
        FeedbackRecord record;
    };
    // What valid JSON gives when it holds none of the fields: all four names are there, each with
    // an empty value, so the resend can still build a complete form from it.
    const FeedbackRecord empty{{"name", ""}, {"email", ""}, {"subject", ""}, {"message", ""}};
    // Only broken JSON is an error. Valid JSON of the wrong shape is accepted: 42 and an array
    // read as the empty record, the number 7 in "message" counts as an empty message, a missing
    // "name" is empty, and the unknown key "other" is dropped.
    const std::vector<Case> cases{
        {"42", true, empty},
        {"[\"message\"]", true, empty},
        {R"({"subject":"s","message":7,"email":"e","other":"x"})",
         true,
         {{"name", ""}, {"email", "e"}, {"subject", "s"}, {"message", ""}}},
        {R"({"message":"m")", false, {}},
        {"not json", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto record = parse_saved_feedback(c.line);
        // Fatal on purpose: below, the value is read only from a success and the error only from a
        // failure, so a mismatch has to end the test here.
        ASSERT_EQ(bool(record), c.parses);
        if (c.parses) {
            EXPECT_EQ(record.value(), c.record);
        } else {
            EXPECT_FALSE(record.error().empty());
        }
    }
}

TEST(FeedbackForm, LinesOfTheFile)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> lines;
    };
    // A line ends at LF, and the blanks around it, the CR of a CRLF included, are trimmed: " a "
    // gives "a". Lines with nothing but blanks are not reported, and empty text gives no call. A
    // CR inside a line does not split it, so "x\ry" stays one line. A last line without LF still
    // counts.
    const std::vector<Case> cases{
        {"a\r\nb\r\n", {"a", "b"}}, {"a\nb", {"a", "b"}}, {"\n  \r\n\t\n a \n\n", {"a"}}, {"", {}},
        {"x\ry\n", {"x\ry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> seen;
        for_each_saved_line(c.text, [&](std::string_view line) {
            seen.emplace_back(line);
            return true;
        });
        EXPECT_EQ(seen, c.lines);
    }
    // The callback's result steers the walk: true asks for the next line, false ends it. Here the
    // first call returns false, so "b" and "c" are never seen.
    std::vector<std::string> first;
    for_each_saved_line("a\nb\nc\n", [&](std::string_view line) {
        first.emplace_back(line);
        return false;
    });
    EXPECT_EQ(first, std::vector<std::string>{"a"});
}

// --- Against the HTTPS peer ---

// A loopback port nothing listens on.
int closed_port()
{
    // Port 0 lets the system choose a free port. The acceptor closes on return, so a later
    // connection to that number is refused, provided no other process has taken the port in
    // between.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// The kept lines as python3's json reads them: each line's four fields.
std::vector<FeedbackRecord> kept_by_python(const std::filesystem::path& file)
{
    // A second JSON implementation checks the file, so an error shared by this program's writer
    // and reader would still show. A line that is not JSON, is not UTF-8 or lacks one of the four
    // fields raises an exception and gives a non-zero exit code. json.dumps escapes line breaks,
    // so each record comes back on exactly one output line.
    const auto run =
        test::run_to_end({"/usr/bin/python3", "-c",
                          "import json,sys\n"
                          "for line in open(sys.argv[1], encoding='utf-8'):\n"
                          "    r = json.loads(line)\n"
                          "    print(json.dumps([r['name'], r['email'], r['subject'], r['message']]))\n",
                          file.string()},
                         10s);
    std::vector<FeedbackRecord> out;
    if (!run || run->exit_code != 0) {
        // ASSERT macros need a function returning void, so the failure is recorded here and the
        // caller gets an empty list to compare.
        ADD_FAILURE() << "python3 could not read " << file;
        return out;
    }
    for_each_saved_line(run->output, [&](std::string_view line) {
        const auto values = nlohmann::json::parse(line);
        out.push_back(
            {{"name", values[0]}, {"email", values[1]}, {"subject", values[2]}, {"message", values[3]}});
        return true;
    });
    return out;
}

// Each test gets one config folder, one log and one io_context, shared by all the desks it makes.
// Kept lines and log entries therefore add up over the cases of a loop, and the tests count on
// that or subtract what was there before.
class SupportDeskTest : public ::testing::Test
{
  protected:
    std::filesystem::path feedback_file() const { return config_.path() / "feedback.json"; }

    // An empty `endpoint` means that none is configured. The test CA is given as the trust anchor,
    // so a peer whose certificate comes from another CA fails the TLS handshake.
    std::shared_ptr<HttpSupportDesk> desk(const std::string& endpoint, HttpLimits limits = {})
    {
        SupportDeskOptions options;
        options.feedback_endpoint = endpoint;
        options.config_dir = config_.path();
        options.worker = worker_.get_executor();
        options.limits = limits;
        options.trust.ca_file = test::https_test_pki() / "ca.pem";
        return std::make_shared<HttpSupportDesk>(std::move(options));
    }

    // Runs `task` on the test's io_context to its end.
    void run(asio::awaitable<void> task)
    {
        // The flag is shared because the completion handler may outlive this call: after a timeout
        // the task is still pending on io_ and holds its own reference. The ASSERT below returns
        // from this helper only, so the test body goes on after a timeout.
        auto done = std::make_shared<std::atomic<bool>>(false);
        start(std::move(task), done);
        ASSERT_TRUE(test::run_until(
            io_, [&] { return done->load(); }, 20s));
    }
    // Only queues the task; nothing happens until io_ is run. The exception pointer is dropped, so
    // a task that throws also counts as done, and the tests have to judge by the requests, the
    // file and the log.
    void start(asio::awaitable<void> task, std::shared_ptr<std::atomic<bool>> done)
    {
        asio::co_spawn(io_, std::move(task), [done](std::exception_ptr) { done->store(true); });
    }

    // Members are destroyed in reverse order: the pool stops and joins its threads while the
    // io_context and both folders still exist.
    TempDir config_{"qm-feedback"};
    TempDir peer_dir_{"qm-feedback-peer"};
    asio::io_context io_;
    asio::thread_pool worker_{2};
    test::LogCapture log_;
};

// The message and its encoded form belong together: kBody is the form of kMessage with an empty
// e-mail, so a change to one needs the other changed too.
const std::string kMessage = "a\nb \"c\"";
const std::string kBody = "name=&email=&subject=Quillmarsh+Feedback+Submission&message=a%0Ab+%22c%22";

TEST_F(SupportDeskTest, DeliveredFinalStatusesKeepNothing)
{
    // A redirect counts as delivered just like the 2xx answers: one request, no line kept and no
    // error logged.
    for (const int status : {204, 302, 200}) {
        SCOPED_TRACE(status);
        TempDir dir;
        const Peer peer(dir.path(), R"({"/": [{"status": )" + std::to_string(status) + "}]}");
        auto d = desk(peer.url("/"));
        run(d->submit_feedback(feedback_form(kMessage, "")));
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0]["method"], "POST");
        EXPECT_EQ(requests[0]["body"], kBody);
        EXPECT_EQ(requests[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
        // With no Expect header the body is sent at once, without first waiting for a 100 Continue
        // from the endpoint.
        EXPECT_FALSE(requests[0]["headers"].contains("expect"));
        EXPECT_FALSE(std::filesystem::exists(feedback_file()));
        EXPECT_EQ(log_.count_starting("error "), 0U);
    }
}

TEST_F(SupportDeskTest, FailedSubmissionsAreKeptAsLines)
{
    // `certificate` picks the identity the peer shows. `error_part` is a piece of the logged
    // error, and when it is empty the error text is not checked.
    struct Case
    {
        const char* name;
        std::string script; // empty: no peer at all
        std::string certificate;
        std::string error_part;
    };
    const std::vector<Case> cases{
        {"404", R"({"/": [{"status": 404}]})", "server", "HTTP status 404"},
        {"503", R"({"/": [{"status": 503}]})", "server", "HTTP status 503"},
        {"closed port", "", "server", "Could"},
        {"stalled answer", R"({"/": [{"stall": 3, "status": 204}]})", "server", "imeout"},
        {"closed without an answer", R"({"/": [{"close": true}]})", "server", ""},
        {"certificate of another CA", R"({"/": [{"status": 204}]})", "other-server", "certificate"},
    };
    const FeedbackRecord form = feedback_form("Caf\xc3\xa9\n\"quoted\" \\ end", "me@example.org");
    // Folder and log are not reset between cases, so the expected number of lines and of log
    // entries grows by one each time: after the third case there must be three equal lines. This
    // also shows that a new failure appends and does not replace.
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::optional<Peer> peer;
        // Stands for the case without a script; any other case overwrites it with the address of
        // its own peer.
        std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/";
        if (!c.script.empty()) {
            peer.emplace(dir.path(), c.script, c.certificate);
            url = peer->url("/");
        }
        // Both limits are shorter than the 3 s stall, so the stalled case ends in a timeout and
        // not in the late 204.
        auto d = desk(url, HttpLimits{1000ms, 1500ms});
        run(d->submit_feedback(form));
        ++kept;
        const auto lines = kept_by_python(feedback_file());
        ASSERT_EQ(lines.size(), std::size_t(kept));
        for (const auto& line : lines) {
            EXPECT_EQ(line, form);
        }
        EXPECT_EQ(log_.count_containing("Failed to send feedback, saving for later: "), std::size_t(kept));
        if (!c.error_part.empty()) {
            // Exactly one match over the whole log so far works because no two cases share an
            // error text; a new case with a part already used would break this count.
            EXPECT_EQ(log_.count_containing(c.error_part), 1U) << testing::PrintToString(log_.lines());
        }
        // The handshake has to fail before any HTTP is sent, so this peer must not have recorded a
        // request even though it was ready to answer 204.
        if (peer && c.certificate != "server") {
            EXPECT_TRUE(peer->requests().empty()) << "the body went to an untrusted peer";
        }
    }
}

TEST_F(SupportDeskTest, NoEndpointKeepsTheSubmission)
{
    auto d = desk("");
    run(d->submit_feedback(feedback_form("hello", "")));
    EXPECT_EQ(log_.count("error Failed to send feedback, saving for later: no feedback endpoint configured"),
              1U);
    EXPECT_EQ(kept_by_python(feedback_file()), std::vector<FeedbackRecord>{feedback_form("hello", "")});
}

TEST_F(SupportDeskTest, ResendStopsAtTheFirstFailureAndKeepsEveryLine)
{
    const std::string text = saved_feedback_line(feedback_form("one", "")) +
                             saved_feedback_line(feedback_form("two", "a@b")) +
                             saved_feedback_line(feedback_form("three", ""));
    test::write_text(feedback_file(), text);
    // The answers are used in order: 204 for "one", 503 for "two". The third 204 would serve
    // "three" if the resend wrongly went on after the failure.
    const Peer peer(peer_dir_.path(), R"({"/": [{"status": 204}, {"status": 503}, {"status": 204}]})");
    auto d = desk(peer.url("/"));
    run(d->resend_saved_feedback());
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0]["body"], urlencoded_form(feedback_form("one", "")));
    EXPECT_EQ(requests[1]["body"], urlencoded_form(feedback_form("two", "a@b")));
    // The file is kept whole, byte for byte, even though "one" was delivered: a failed resend does
    // not shorten it, so "one" is still there for the next attempt.
    EXPECT_EQ(test::read_text(feedback_file()), text);
    EXPECT_EQ(
        log_.count(
            "error Failed to resend saved feedback, keeping file: the endpoint answered HTTP status 503"),
        1U);
}

TEST_F(SupportDeskTest, ResendReadsEveryKindOfLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> bodies;
        std::size_t parse_errors;
    };
    const std::string one = saved_feedback_line(feedback_form("one", ""));
    const std::string two = saved_feedback_line(feedback_form("two", ""));
    // In the first text the empty line, the three blanks and the lone CRLF are passed over
    // silently, while the cut-off object and "not json" are logged, which makes 2 errors and no
    // request. The number 42 parses, so it is sent as a form with four empty fields.
    const std::vector<Case> cases{
        {"blank and unparsable lines only", "\n   \n{\"message\":\nnot json\n\r\n", {}, 2},
        {"a value that is not an object", "42\n", {"name=&email=&subject=&message="}, 0},
        {"CRLF and a last line without LF",
         one.substr(0, one.size() - 1) + "\r\n" + two.substr(0, two.size() - 1),
         {urlencoded_form(feedback_form("one", "")), urlencoded_form(feedback_form("two", ""))},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Peer peer(dir.path(), R"({"/": [{"status": 204}]})");
        test::write_text(feedback_file(), c.text);
        // The log keeps the entries of earlier cases, so only the increase belongs to this one.
        const auto errors_before =
            log_.count_starting("error Failed to parse saved feedback line, skipping: ");
        auto d = desk(peer.url("/"));
        run(d->resend_saved_feedback());
        std::vector<std::string> bodies;
        for (const auto& request : peer.requests()) {
            bodies.push_back(request["body"]);
        }
        EXPECT_EQ(bodies, c.bodies);
        // With no failed delivery the file is removed, even when nothing could be sent; unparsable
        // lines go with it and are not tried again.
        EXPECT_FALSE(std::filesystem::exists(feedback_file()));
        EXPECT_EQ(log_.count_starting("error Failed to parse saved feedback line, skipping: ") -
                      errors_before,
                  c.parse_errors);
    }
}

TEST_F(SupportDeskTest, ResendWithoutAFileDoesNothing)
{
    const Peer peer(peer_dir_.path(), R"({"/": [{"status": 204}]})");
    auto d = desk(peer.url("/"));
    run(d->resend_saved_feedback());
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(log_.lines().empty()) << testing::PrintToString(log_.lines());
    EXPECT_FALSE(std::filesystem::exists(feedback_file()));
}

TEST_F(SupportDeskTest, AnUnreadableFileIsKeptUnsent)
{
    // The byte E9 would start a three-byte UTF-8 sequence, but a quote follows. The whole file is
    // then refused with one read error, unlike a line of bad JSON, which is skipped alone, and its
    // bytes must stay as they were.
    const std::string text = "{\"message\":\"caf\xe9\"}\n"; // Latin-1, not UTF-8
    test::write_text(feedback_file(), text);
    const Peer peer(peer_dir_.path(), R"({"/": [{"status": 204}]})");
    auto d = desk(peer.url("/"));
    run(d->resend_saved_feedback());
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(log_.count_starting("error Failed to read saved feedback file: "), 1U);
    EXPECT_EQ(test::read_text(feedback_file()), text);
}

TEST_F(SupportDeskTest, ASubmissionDuringAResendKeepsItsLine)
{
    const std::string kept = saved_feedback_line(feedback_form("kept", ""));
    test::write_text(feedback_file(), kept);
    // The resend's request waits a second before it is delivered; the submission's is refused meanwhile.
    const Peer peer(peer_dir_.path(), R"({"/": [{"stall": 1, "status": 204}, {"status": 503}]})");
    auto d = desk(peer.url("/"));
    auto resent = std::make_shared<std::atomic<bool>>(false);
    start(d->resend_saved_feedback(), resent);
    // Waiting for the first request fixes the order of the answers: the resend has taken the
    // stalled 204, so the submission below gets the 503.
    ASSERT_TRUE(test::run_until(
        io_, [&] { return peer.requests().size() == 1; }, 10s));
    run(d->submit_feedback(feedback_form("new", "")));
    ASSERT_TRUE(test::run_until(
        io_, [&] { return resent->load(); }, 10s));
    EXPECT_EQ(peer.requests().size(), 2U);
    // The resend delivered "kept" and removes it, but it must not delete the file as a whole:
    // "new" was added after the resend had read it.
    EXPECT_EQ(kept_by_python(feedback_file()), std::vector<FeedbackRecord>{feedback_form("new", "")});
}

TEST_F(SupportDeskTest, AFileThatCannotBeWrittenLosesNothingKept)
{
    // A folder where the file should be: neither read nor replaced.
    std::filesystem::create_directories(feedback_file() / "inside");
    // Without an endpoint the submission goes straight to being saved, so no peer is needed to
    // reach the file error.
    auto d = desk("");
    run(d->submit_feedback(feedback_form("lost", "")));
    EXPECT_EQ(log_.count_starting("error Failed to open feedback file: "), 1U);
    EXPECT_TRUE(std::filesystem::is_directory(feedback_file() / "inside"));

    // A kept file whose last line has no "\n" gets the new line on a line of its own.
    std::filesystem::remove_all(feedback_file());
    const std::string old = saved_feedback_line(feedback_form("old", ""));
    // Leaves out the final LF, as if the last write had been cut short. Appended directly, the new
    // object would share a line with the old one and neither could be read back.
    test::write_text(feedback_file(), old.substr(0, old.size() - 1));
    run(d->submit_feedback(feedback_form("new", "")));
    EXPECT_EQ(kept_by_python(feedback_file()),
              (std::vector<FeedbackRecord>{feedback_form("old", ""), feedback_form("new", "")}));
}

} // namespace
} // namespace qm::support
