// The chat peer written against python3-cryptography and python3-msgpack (chat_oracle.py), for the chat
// tests: our blobs opened there, theirs made there.
#pragma once

#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/shell_output.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qm::web::chat_oracle {

using Bytes = std::vector<std::uint8_t>;

// An absolute path, so the interpreter that runs does not depend on PATH.
inline const std::string kPython = "/usr/bin/python3";
inline const std::string kOracle = (test::source_dir() / "tests/web/chat_oracle.py").string();

// The shell's exit status is 0 only when both modules import. A missing interpreter gives a
// non-zero status too, so callers can skip their test instead of failing it.
inline bool oracle_available()
{
    return std::system((kPython + " -c 'import msgpack, cryptography' >/dev/null 2>&1").c_str()) == 0;
}

inline std::pair<std::string, int> run(const std::string& command)
{
    return test::shell_output(command);
}

// The high four bits come first, so 0xAB gives "ab".
inline std::string hex(std::span<const std::uint8_t> bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Views the characters as unsigned bytes, so one above 0x7f keeps its value: "\xc3" gives "c3".
inline std::string hex(const std::string& text)
{
    return hex(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Reads two digits at a time. The bound i + 1 < size leaves out an odd last character, such as the
// newline after printed output: "ab\n" gives the one byte 0xab. A pair that does not start with a
// hex digit makes std::stoi throw.
inline Bytes unhex(const std::string& text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The oracle's answer to each blob, one JSON line (or "ERR") each.
inline std::vector<std::string> oracle_open(const std::string& mode, const std::string& key_bytes,
                                            const std::vector<Bytes>& blobs)
{
    // Holds the input file and has to outlive the command that reads it.
    test::TempDir dir("qm-chat-oracle");
    std::string lines;
    for (const Bytes& blob : blobs) {
        lines += hex(blob) + "\n";
    }
    test::write_text(dir.path() / "in", lines);
    // The key travels as hex, so no byte of it can mean anything to the shell. The quotes keep an
    // empty key as an argument of its own.
    const auto [out, status] = run(kPython + " " + kOracle + " " + mode + " '" + hex(key_bytes) + "' < " +
                                   (dir.path() / "in").string());
    // A failed run is recorded but does not stop here, so callers check the number of answers
    // before they index them.
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> answers;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        answers.push_back(line);
    }
    return answers;
}

} // namespace qm::web::chat_oracle
