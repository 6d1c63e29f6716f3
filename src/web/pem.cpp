// PEM blocks read line by line: a BEGIN line opens a block, the END line of the same label closes it,
// and the base64 between them is checked strictly before it is decoded.
#include "web/pem.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cstddef>
#include <optional>

namespace qm::web {

namespace {

// Text passes through three stages: Lines cuts it into numbered lines, scan_blocks groups those
// into blocks, and decode_body turns one block's base64 into DER. The two readers share
// scan_blocks and differ in the labels whose bodies they keep and in when their callback stops the
// scan. A malformed block fails the whole read, and its error names a line but never quotes the
// body, which may be key material. pem_block goes the other way and writes a single block.
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::size_t kLineWidth = 64;

// Paired by index with kKeyKinds: an entry added, removed or moved here needs the same change
// there.
constexpr std::array<std::string_view, 3> kKeyLabels = {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"};
constexpr std::array<PemKeyKind, 3> kKeyKinds = {PemKeyKind::kPkcs8, PemKeyKind::kPkcs1Rsa,
                                                 PemKeyKind::kSec1Ec};

// One block as it stands in the text: its label, its body joined without line ends, the line it begins on.
struct Block
{
    std::string label;
    std::string body;
    std::size_t line = 0;
};

// Lines ended by "\n" or "\r\n", trailing blanks dropped; the last line need not be ended.
class Lines
{
  public:
    explicit Lines(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> next()
    {
        // Text that ends in a line feed yields one last empty line: "a\n" gives "a", then "", then
        // nothing. Callers skip or append that empty line without effect.
        if (done_) {
            return std::nullopt;
        }
        std::string_view line;
        if (const auto end = rest_.find('\n'); end == std::string_view::npos) {
            line = rest_;
            done_ = true;
        } else {
            line = rest_.substr(0, end);
            rest_.remove_prefix(end + 1);
        }
        // Counted before the line is handed out, so number() is the 1-based number of the line
        // last returned.
        ++number_;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        return line;
    }
    std::size_t number() const { return number_; }

  private:
    std::string_view rest_;
    std::size_t number_ = 0;
    bool done_ = false;
};

// The label between the dashes, as a view into the line. "-----BEGIN CERTIFICATE-----" has 27
// characters; less 11 in front and 5 behind, the 11 of "CERTIFICATE" remain.
std::optional<std::string_view> begin_label(std::string_view line)
{
    if (line.size() < kBegin.size() + kDashes.size() || !line.starts_with(kBegin) ||
        !line.ends_with(kDashes)) {
        return std::nullopt;
    }
    return line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
}

// Every block in order, handed to `visit` until it gives back true; the error of the first malformed
// block otherwise. `keep_body` says for a label whether its body is collected.
template <class KeepBody, class Visit>
Result<void> scan_blocks(std::string_view text, KeepBody keep_body, Visit visit)
{
    Lines lines(text);
    while (const auto line = lines.next()) {
        const auto label = begin_label(*line);
        if (!label) {
            continue; // text between blocks
        }
        Block block{std::string(*label), {}, lines.number()};
        const bool keep = keep_body(block.label);
        const std::string end_line = fmt::format("{}{}{}", kEnd, block.label, kDashes);
        bool ended = false;
        while (const auto body_line = lines.next()) {
            // Tested before `keep`, so a block whose body is dropped must still be closed by its
            // own label.
            if (body_line->starts_with(kEnd)) {
                if (*body_line != end_line) {
                    return make_error(
                        fmt::format("line {}: the {} block begun on line {} ends with another label",
                                    lines.number(), block.label, block.line));
                }
                ended = true;
                break;
            }
            if (!keep) {
                continue;
            }
            // A colon is no base64 character; catching it here gives a line such as "Proc-Type:
            // 4,ENCRYPTED" a clearer error than decode_body would.
            if (body_line->find(':') != std::string_view::npos) {
                return make_error(fmt::format("line {}: header lines in a {} block are not supported",
                                              lines.number(), block.label));
            }
            block.body.append(*body_line);
        }
        if (!ended) {
            return make_error(
                fmt::format("the {} block begun on line {} has no END line", block.label, block.line));
        }
        if (visit(std::move(block))) {
            return {};
        }
    }
    return {};
}

bool is_base64_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict decoding of a joined body: the alphabet, the place of the padding and the length are
// settled first, so the decoder's result can be held to an exact size.
Result<Der> decode_body(const Block& block)
{
    const std::string& body = block.body;
    if (body.empty()) {
        return make_error(fmt::format("the {} block begun on line {} is empty", block.label, block.line));
    }
    std::size_t padding = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '=') {
            // Once one '=' has been seen, only more of them may follow: "QQ==" passes, "Q=Q=" does
            // not.
            ++padding;
        } else if (padding > 0 || !is_base64_char(c)) {
            return make_error(fmt::format("the {} block begun on line {} holds a character outside base64",
                                          block.label, block.line));
        }
    }
    // The INT_MAX bound keeps the cast to the decoder's int length from overflowing.
    if (body.size() % 4 != 0 || padding > 2 || body.size() > static_cast<std::size_t>(INT_MAX)) {
        return make_error(
            fmt::format("the {} block begun on line {} has a base64 length or padding that does "
                        "not end evenly",
                        block.label, block.line));
    }
    Der der(body.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(body.data()),
                                        static_cast<int>(body.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != der.size()) {
        return make_error(
            fmt::format("the {} block begun on line {} does not decode", block.label, block.line));
    }
    // EVP_DecodeBlock counts padding as zero bytes. "QQ==" decodes to 3 bytes, and dropping its 2
    // padding bytes leaves the single byte 0x41.
    der.resize(der.size() - padding);
    if (der.empty()) {
        return make_error(fmt::format("the {} block begun on line {} is empty", block.label, block.line));
    }
    return der;
}

// Exact match only. "ENCRYPTED PRIVATE KEY" has no kind, so such a block is passed over like any
// foreign one.
std::optional<PemKeyKind> key_kind(std::string_view label)
{
    for (std::size_t i = 0; i < kKeyLabels.size(); ++i) {
        if (label == kKeyLabels[i]) {
            return kKeyKinds[i];
        }
    }
    return std::nullopt;
}

} // namespace

Result<std::vector<Der>> pem_certificate_chain(std::string_view text)
{
    std::vector<Der> chain;
    // The callback can only say stop or go on, so a decoding error travels out through here while
    // the scan itself reports success.
    std::optional<Error> failed;
    const auto is_certificate = [](std::string_view label) { return label == "CERTIFICATE"; };
    auto scanned = scan_blocks(text, is_certificate, [&](Block block) {
        // Blocks of other labels arrive with an empty body, which decode_body would refuse.
        if (!is_certificate(block.label)) {
            return false;
        }
        auto der = decode_body(block);
        if (!der) {
            failed = make_error(der.error());
            return true;
        }
        chain.push_back(std::move(*der));
        return false;
    });
    if (!scanned) {
        return make_error(scanned.error());
    }
    if (failed) {
        return std::move(*failed);
    }
    if (chain.empty()) {
        return make_error(std::string(kNoCertificatesText));
    }
    return chain;
}

Result<PemKey> pem_private_key(std::string_view text)
{
    // Three outcomes: unset when no key block was met, otherwise the key or its decoding error.
    std::optional<Result<PemKey>> found;
    const auto is_key = [](std::string_view label) { return key_kind(label).has_value(); };
    auto scanned = scan_blocks(text, is_key, [&](Block block) {
        const auto kind = key_kind(block.label);
        if (!kind) {
            return false;
        }
        auto der = decode_body(block);
        if (!der) {
            found.emplace(make_error(der.error()));
        } else {
            found.emplace(PemKey{*kind, std::move(*der)});
        }
        // Stops on failure too: a broken first key is reported, not passed over for a later one.
        return true;
    });
    if (!scanned) {
        return make_error(scanned.error());
    }
    if (!found) {
        return make_error(std::string(kNoPrivateKeyText));
    }
    return std::move(*found);
}

std::string pem_block(std::string_view label, const Der& der)
{
    // Four characters for each started group of 3 bytes, plus the NUL that EVP_EncodeBlock
    // appends; the resize below cuts that NUL off. One byte needs 4 + 1 = 5.
    std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der.data(),
                                        static_cast<int>(der.size()));
    base64.resize(written > 0 ? static_cast<std::size_t>(written) : 0);

    std::string out = fmt::format("{}{}{}\n", kBegin, label, kDashes);
    for (std::size_t at = 0; at < base64.size(); at += kLineWidth) {
        // append stops at the end of the string, so the last line may be shorter: 49 bytes give 68
        // characters, written as lines of 64 and 4.
        out.append(base64, at, kLineWidth);
        out.push_back('\n');
    }
    out.append(fmt::format("{}{}{}\n", kEnd, label, kDashes));
    return out;
}

} // namespace qm::web
