// Where this build's source tree, build folder and program are. They live in one compiled file, not in
// every test's compile definitions, so that a test's objects are the same in every clone of the
// repository and the compiler cache serves them across clones.
#pragma once

#include <filesystem>

namespace qm::test {

// The repository's root folder.
const std::filesystem::path& source_dir();
// The build folder (the one ctest runs in).
const std::filesystem::path& binary_dir();
// The quillmarsh executable of this build.
const std::filesystem::path& quillmarsh_program();

} // namespace qm::test
