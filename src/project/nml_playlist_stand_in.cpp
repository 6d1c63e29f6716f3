// The NML import until its reader lands: every file fails to parse.
#include "project/nml_playlist.hpp"

namespace qm::project {

Result<Setlist> read_nml_playlist(const std::filesystem::path&)
{
    return make_error("Failed to parse NML file");
}

} // namespace qm::project
