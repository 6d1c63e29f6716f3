// What the fuzz targets share: splitting one input into length-prefixed datagrams, the files of the
// readers that take a path, and a default logger that formats every record and keeps none.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace qm::fuzz {

// Calls `handle` with each datagram of `input`, a run of records of a 2-byte big-endian length and
// that many bytes; a last record cut short by the end of the input is handed over as it is.
template <class Handle> void for_each_datagram(std::span<const std::uint8_t> input, Handle&& handle)
{
    while (input.size() >= 2) {
        const std::size_t length = (std::size_t{input[0]} << 8) | input[1];
        input = input.subspan(2);
        const std::size_t taken = length < input.size() ? length : input.size();
        handle(input.first(taken));
        input = input.subspan(taken);
    }
}

// A folder of this process's own in memory (/dev/shm, else the temporary folder), removed at exit;
// each input is written to one file in it, so that the readers that open a path read it as a user's
// file, and the saves' fsync costs nothing.
class InputFiles
{
  public:
    InputFiles()
    {
        std::error_code ignored;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ignored)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "qm-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = pattern;
    }
    InputFiles(const InputFiles&) = delete;
    InputFiles& operator=(const InputFiles&) = delete;
    ~InputFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The file `name` in the folder, holding exactly `bytes`.
    std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const
    {
        const auto path = folder_ / name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr ||
            (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
            std::fclose(file) != 0) {
            std::perror("writing the input file");
            std::abort();
        }
        return path;
    }

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

// The one InputFiles of the process (made on first use, removed at exit).
inline const InputFiles& input_files()
{
    static const InputFiles files;
    return files;
}

// Every record of spdlog's default logger is formatted at every level and then dropped, so that a
// reader's log lines are run without filling the fuzzer's output.
inline void drop_default_log()
{
    auto logger = std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
}

// The list imports say on standard output when they skip a repeated title; the fuzzer reports on
// standard error.
inline void drop_standard_output()
{
    (void)std::freopen("/dev/null", "w", stdout);
}

// Stops the run with a finding when a property of the reader does not hold.
inline void check(bool holds)
{
    if (!holds) {
        __builtin_trap();
    }
}

} // namespace qm::fuzz
