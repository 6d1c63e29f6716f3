// The configuration directory lookup over a fake environment.
#include "state/config_dir.hpp"

#include <gtest/gtest.h>

#include <map>

namespace qm {
namespace {

// Runs app_config_dir on a made-up environment, so the results do not depend on the machine's
// variables or user. A map and an optional home become the two callbacks of ConfigEnvironment, and
// a table of cases goes through them. The callbacks hold copies, since the arguments are gone by
// the time they are called.
ConfigEnvironment fake(std::map<std::string, std::string> vars, std::optional<std::string> password_home)
{
    ConfigEnvironment env;
    env.get_env = [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        // An unset variable gives nullopt while an empty one gives an empty string, so the lookup
        // meets both cases.
        if (it == vars.end()) {
            return std::nullopt;
        }
        return it->second;
    };
    env.password_home = [password_home] { return password_home; };
    return env;
}

TEST(ConfigDir, ChoosesXdgThenHomeThenThePasswordDatabase)
{
    struct Case
    {
        std::map<std::string, std::string> vars;
        std::optional<std::string> password_home;
        std::optional<std::string> expected;
    };
    // An empty or relative XDG_CONFIG_HOME is passed over, and so is an empty HOME. A home gets
    // .config added, while the XDG folder is used directly.
    const std::vector<Case> cases = {
        {{{"XDG_CONFIG_HOME", "/tmp/x"}, {"HOME", "/home/u"}}, "/pw", "/tmp/x/QuillmarshViewerPro"},
        {{{"XDG_CONFIG_HOME", "relative/x"}, {"HOME", "/home/u"}},
         "/pw",
         "/home/u/.config/QuillmarshViewerPro"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/pw", "/home/u/.config/QuillmarshViewerPro"},
        {{{"HOME", "/home/u"}}, std::nullopt, "/home/u/.config/QuillmarshViewerPro"},
        {{{"HOME", ""}}, "/pw", "/pw/.config/QuillmarshViewerPro"},
        {{}, "/pw", "/pw/.config/QuillmarshViewerPro"},
        {{{"XDG_CONFIG_HOME", "x"}}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto dir = app_config_dir(fake(c.vars, c.password_home));
        if (c.expected) {
            ASSERT_TRUE(dir.has_value());
            EXPECT_EQ(dir->string(), *c.expected);
        } else {
            EXPECT_FALSE(dir.has_value());
        }
    }
}

} // namespace
} // namespace qm
