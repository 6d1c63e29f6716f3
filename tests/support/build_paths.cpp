/*
 * Each function turns a path macro set by the build into a function-local static, built on first
 * call and returned by reference.
 */
#include "support/build_paths.hpp"

namespace qm::test {

const std::filesystem::path& source_dir()
{
    static const std::filesystem::path dir(QM_SOURCE_DIR);
    return dir;
}

const std::filesystem::path& binary_dir()
{
    static const std::filesystem::path dir(QM_BINARY_DIR);
    return dir;
}

const std::filesystem::path& quillmarsh_program()
{
    static const std::filesystem::path program(QM_QUILLMARSH);
    return program;
}

} // namespace qm::test
