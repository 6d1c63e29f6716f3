// Linked into every test that sends on the network (qm_add_gtest's NETNS): before any test runs, the
// binary checks that it is inside the private network namespace tests/support/netns-run makes: started
// by netns-run (QM_IN_NETNS), with no interface but loopback and netns-run's own veth end. Run by hand
// outside it, such a test would send its broadcasts and multicast out of the host's real interfaces; it
// refuses instead.
#include <net/if.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The interfaces netns-run leaves in a test's namespace.
bool made_by_netns_run(std::string_view name)
{
    return name == "lo" || name == "qm-ours";
}

// The first interface that a private namespace of netns-run would not have; empty when there is none.
std::string foreign_interface()
{
    struct if_nameindex* names = ::if_nameindex();
    if (names == nullptr) {
        return {};
    }
    std::string found;
    for (const struct if_nameindex* it = names; it->if_index != 0 && it->if_name != nullptr; ++it) {
        if (!made_by_netns_run(it->if_name)) {
            found = it->if_name;
            break;
        }
    }
    ::if_freenameindex(names);
    return found;
}

void refuse(const std::string& why)
{
    std::fprintf(stderr,
                 "This test sends on the network and runs only in a private network namespace (%s). Run it "
                 "as: tests/support/netns-run <test binary> [arguments]\n",
                 why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

const bool checked = [] {
    const char* started = std::getenv("QM_IN_NETNS");
    if (started == nullptr || *started == '\0') {
        refuse("it was not started by netns-run");
    }
    if (const std::string name = foreign_interface(); !name.empty()) {
        refuse("interface " + name + " is here");
    }
    return true;
}();

} // namespace
