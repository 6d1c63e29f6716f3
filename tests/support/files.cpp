// Files of a test: a temporary folder, whole-file reads and writes, and the folder for test output.
#include "support/files.hpp"
#include "support/build_paths.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace qm::test {

// Gives tests a scratch folder tied to an object's lifetime, reads and writes whole files in
// binary mode, and picks the folder for kept output. Log collection builds on the text reader, and
// a fresh output folder is made inside the general one. Reading reports a file that cannot be
// opened through its result, while making output folders throws on failure.
TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so `path_` can take the name only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // A test may have made its folder read-only; the folder goes all the same.
    std::error_code ignored;
    // The error_code overloads keep a failed clean-up from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // An existing but empty file gets past this and gives an empty list, so a caller can tell it
    // from one that cannot be opened.
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string all_logs(const std::filesystem::path& folder)
{
    std::string text;
    std::error_code ec;
    // With `ec`, a folder that cannot be opened gives an empty walk and so an empty text. The
    // order of the files is whatever the file system yields, not their age.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        // rfind from position 0 is a prefix test: "quillmarsh.log.1" counts, "old-quillmarsh.log"
        // does not.
        if (entry.is_regular_file() && entry.path().filename().string().rfind("quillmarsh.log", 0) == 0) {
            text += read_text(entry.path());
        }
    }
    return text;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // Each search resumes behind the last match, so "aa" in "aaaa" is found at 0 and 2 and counts
    // 2. `part` must not be empty, or the position would not advance.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

void write_text(const std::filesystem::path& path, const std::string& text)
{
    // A bare file name has an empty parent path, and so no folder to make.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::filesystem::path test_output_dir()
{
    const char* from_env = std::getenv("QM_TEST_OUTPUT");
    // A variable that is set but empty counts as unset.
    const std::filesystem::path dir = from_env != nullptr && *from_env != '\0'
                                          ? std::filesystem::path(from_env)
                                          : qm::test::binary_dir() / "test-output";
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path fresh_test_output_dir(const std::string& name)
{
    const auto dir = test_output_dir() / name;
    // A folder that does not exist yet is no error here. A second call with the same name removes
    // what the first one left, so tests that keep output need names of their own.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace qm::test
