// The feedback window's module: its form reaches the support desk's queue as typed when it is acceptable,
// the answer waits in the root's `feedback_accepted`; the download request and the hide.
#include "net/support/support_commands.hpp"
#include "windows/feedback/feedback_window.hpp"
#include "windows/windows_test_support.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;
using support::SupportCommand;

// Drives the feedback window through signals emitted on its QML root and checks two results: the
// commands that land in the network queue and the root's feedback_accepted property. The fixture
// creates the whole set of windows before each test and looks the feedback window up by name.
// Reading the queue through posted() empties it, so each check sees just what was sent since the
// previous read. The last test closes the queue first and checks that the refusal is reported in
// the root and counted.
class FeedbackWindowTest : public WindowsTest
{
  protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        create();
    }
    ProgramWindow& window() { return *set().find("feedback"); }
    std::vector<SupportCommand> posted()
    {
        std::vector<SupportCommand> out;
        for (const NetCommand& command : net_.take()) {
            const auto* to = std::get_if<net_command::ToService>(&command);
            // A fatal assertion needs a function that returns void, so this check is non-fatal and
            // the test for null below guards the dereferences.
            EXPECT_NE(to, nullptr);
            if (to != nullptr) {
                EXPECT_EQ(to->service, support::kService);
                EXPECT_EQ(to->admission, QueueAdmission::essential);
            }
            // A command of another type is left out of the result, so a comparison with the
            // expected list then fails on its length.
            if (const auto* typed = service_command<SupportCommand>(command)) {
                out.push_back(*typed);
            }
        }
        return out;
    }
};

TEST_F(FeedbackWindowTest, AcceptableFormsArePostedAsTypedAndTheAnswerWaitsInTheRoot)
{
    struct Case
    {
        const char* name;
        QString message;
        QString email;
        bool accepted;
    };
    // Texts of white space alone, Unicode spaces included, count as empty: that rejects a message
    // but makes an e-mail count as not given. Any other e-mail needs an at sign, and " @ " is
    // already enough.
    const Case cases[] = {
        {"message and e-mail", "It works", "me@example.org", true},
        {"no e-mail", "  padded message \n", "", true},
        {"an e-mail of spaces", "hello", "   ", true},
        {"padded e-mail with an at sign", "hello", " @ ", true},
        {"a message of spaces", "   \t\n ", "me@example.org", false},
        {"a message of Unicode spaces", QString::fromUtf8("\u00a0\u2003\u3000"), "", false},
        {"an empty message", "", "", false},
        {"an e-mail without an at sign", "hello", "me.example.org", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The property starts at the opposite of the expected answer, so a handler that never
        // writes it fails in each row.
        ASSERT_TRUE(window().set_root_property("feedback_accepted", !c.accepted));
        emit_root(set(), "feedback", "send_feedback", Q_ARG(QString, c.message), Q_ARG(QString, c.email));
        EXPECT_EQ(window().root_property("feedback_accepted").toBool(), c.accepted);
        const auto commands = posted();
        if (c.accepted) {
            // The texts are compared untrimmed: "  padded message \n" must arrive with its spaces
            // and line break.
            EXPECT_EQ(commands, (std::vector<SupportCommand>{support::SubmitFeedback{
                                    c.message.toStdString(), c.email.toStdString()}}));
        } else {
            EXPECT_TRUE(commands.empty());
        }
    }
}

TEST_F(FeedbackWindowTest, DownloadRequestsAndTheHide)
{
    for (int i = 0; i < 3; ++i) {
        emit_root(set(), "feedback", "request_support_download");
    }
    // Three requests give three commands; repeats are not merged.
    EXPECT_EQ(posted(), std::vector<SupportCommand>(3, support::DownloadSupportClient{}));
    windows_->open("feedback");
    EXPECT_TRUE(window().is_visible());
    EXPECT_EQ(window().size(), QSize(400, 350));
    emit_root(set(), "feedback", "hide_window");
    EXPECT_FALSE(window().is_visible());
    // Hiding a window that is already hidden must leave it hidden, not toggle it back.
    emit_root(set(), "feedback", "hide_window");
    EXPECT_FALSE(window().is_visible());
    EXPECT_TRUE(window().host().style_palette().dark());
}

// A form the network queue no longer takes is not shown as sent: its texts stay for another try.
TEST_F(FeedbackWindowTest, AFormTheQueueRefusesIsNotAccepted)
{
    net_.close();
    // Starting from true means that the refusal itself has to write false.
    ASSERT_TRUE(window().set_root_property("feedback_accepted", true));
    emit_root(set(), "feedback", "send_feedback", Q_ARG(QString, "hello"), Q_ARG(QString, ""));
    EXPECT_FALSE(window().root_property("feedback_accepted").toBool());
    emit_root(set(), "feedback", "request_support_download");
    // The form and the download request are each counted as refused once.
    EXPECT_EQ(net_.refused_count(), 2U);
}

} // namespace
} // namespace qm::windows
