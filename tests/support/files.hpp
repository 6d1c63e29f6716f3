// Files of a test: a temporary folder, whole-file reads and writes, and the folder for test output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// A fresh folder under the system's temporary folder, removed with everything in it when dropped.
class TempDir
{
  public:
    // Throws std::runtime_error when the folder cannot be made.
    explicit TempDir(const std::string& prefix = "qm-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// None when the file cannot be opened.
std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path);
// Empty when the file cannot be opened.
std::string read_text(const std::filesystem::path& path);
// The text of every program log (quillmarsh.log and its rotated files) anywhere under `folder`.
std::string all_logs(const std::filesystem::path& folder);
// How many times `part` occurs in `text`, without overlaps.
std::size_t count_of(const std::string& text, const std::string& part);
// Makes the parent folders first.
void write_text(const std::filesystem::path& path, const std::string& text);

// Where tests leave what a person may want to look at (screenshots, logs): $QM_TEST_OUTPUT, which ctest
// sets, else the build folder's test-output. Made when missing.
std::filesystem::path test_output_dir();
// An empty folder `name` under test_output_dir(), made afresh for this run.
std::filesystem::path fresh_test_output_dir(const std::string& name);

} // namespace qm::test
