// Version tokens and their order.
#include "updater/version.hpp"

#include <algorithm>
#include <cstddef>

#include "updater/text.hpp"

namespace qm::updater {

namespace {

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

struct CharKind
{
    TokenKind kind;
    std::size_t size;
};

CharKind kind_at(std::string_view text, std::size_t at)
{
    const char ascii = text[at];
    if (static_cast<unsigned char>(ascii) < 0x80) {
        if (is_ascii_digit(ascii)) {
            return {TokenKind::kNumber, 1};
        }
        const bool separator = ascii == '.' || ascii == ' ' || (ascii >= '\t' && ascii <= '\r');
        return {separator ? TokenKind::kSeparator : TokenKind::kText, 1};
    }
    const auto c = decode_utf8_char(text, at);
    if (c.code == '.' || is_unicode_space(c.code)) {
        return {TokenKind::kSeparator, c.size};
    }
    return {TokenKind::kText, c.size};
}

// Walks the tokens of one version string without storing them.
class Tokens
{
  public:
    explicit Tokens(std::string_view text, std::size_t from = 0) : text_(text), at_(from) {}

    // The next token into `token`; false at the end.
    bool next(VersionToken& token)
    {
        if (at_ >= text_.size()) {
            return false;
        }
        const std::size_t begin = at_;
        const auto first = kind_at(text_, at_);
        at_ += first.size;
        if (first.kind == TokenKind::kNumber) {
            while (at_ < text_.size() && is_ascii_digit(text_[at_])) {
                ++at_;
            }
        } else if (first.kind == TokenKind::kText) {
            while (at_ < text_.size()) {
                const auto next = kind_at(text_, at_);
                if (next.kind != first.kind) {
                    break;
                }
                at_ += next.size;
            }
        }
        token = VersionToken{first.kind, text_.substr(begin, at_ - begin)};
        return true;
    }

  private:
    std::string_view text_;
    std::size_t at_;
};

VersionOrder order_of(int compared)
{
    return compared < 0 ? VersionOrder::kLess : compared > 0 ? VersionOrder::kGreater : VersionOrder::kEqual;
}

std::string_view strip_leading_zeros(std::string_view digits)
{
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

VersionOrder compare_tokens(const VersionToken& a, const VersionToken& b)
{
    if (a.kind != b.kind) {
        return a.kind < b.kind ? VersionOrder::kLess : VersionOrder::kGreater;
    }
    if (a.kind == TokenKind::kNumber) {
        const auto x = strip_leading_zeros(a.text);
        const auto y = strip_leading_zeros(b.text);
        if (x.size() != y.size()) {
            return x.size() < y.size() ? VersionOrder::kLess : VersionOrder::kGreater;
        }
        return order_of(x.compare(y));
    }
    // char_traits<char> compares bytes as unsigned char.
    return order_of(a.text.compare(b.text));
}

} // namespace

std::vector<VersionToken> split_version(std::string_view version)
{
    std::vector<VersionToken> tokens;
    Tokens walk(version);
    VersionToken token{};
    while (walk.next(token)) {
        tokens.push_back(token);
    }
    return tokens;
}

VersionOrder compare_versions(std::string_view a, std::string_view b)
{
    // Tokens wholly inside the common prefix are the same in both and equal, so the walk may start at the
    // last token boundary in it that holds for both strings: after an ASCII separator (a whole character and
    // a token of its own), or between an ASCII character and a whole character of another kind.
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t differ = 0;
    while (differ < common && a[differ] == b[differ]) {
        ++differ;
    }
    std::size_t from = differ;
    for (; from > 0; --from) {
        const auto before = static_cast<unsigned char>(a[from - 1]);
        if (before >= 0x80) {
            continue;
        }
        const auto before_kind = kind_at(a, from - 1).kind;
        if (before_kind == TokenKind::kSeparator) {
            break;
        }
        if (from < differ) {
            const auto next = kind_at(a, from);
            if (next.kind != before_kind && from + next.size <= differ) {
                break;
            }
        }
    }

    Tokens left(a, from);
    Tokens right(b, from);
    VersionToken x{};
    VersionToken y{};
    for (;;) {
        const bool has_x = left.next(x);
        const bool has_y = right.next(y);
        if (!has_x || !has_y) {
            if (has_x) {
                return x.kind == TokenKind::kText ? VersionOrder::kLess : VersionOrder::kGreater;
            }
            if (has_y) {
                return y.kind == TokenKind::kText ? VersionOrder::kGreater : VersionOrder::kLess;
            }
            return VersionOrder::kEqual;
        }
        if (const auto order = compare_tokens(x, y); order != VersionOrder::kEqual) {
            return order;
        }
    }
}

} // namespace qm::updater
