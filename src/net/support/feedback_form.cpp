// The feedback form's body, its saved line and the reading back of feedback.json's lines.
#include "net/support/feedback_form.hpp"

#include "util/text.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace qm::support {

namespace {

void append_urlencoded(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            out += ch;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
}

const std::string& field(const FeedbackRecord& record, std::string_view name)
{
    static const std::string kEmpty;
    for (const auto& [key, value] : record) {
        if (key == name) {
            return value;
        }
    }
    return kEmpty;
}

} // namespace

FeedbackRecord feedback_form(std::string message, std::string email)
{
    std::string name = email;
    return {{"name", std::move(name)},
            {"email", std::move(email)},
            {"subject", std::string(kFeedbackSubject)},
            {"message", std::move(message)}};
}

std::string urlencoded_form(const FeedbackRecord& record)
{
    std::string body;
    for (const auto& [name, value] : record) {
        if (!body.empty()) {
            body += '&';
        }
        append_urlencoded(body, name);
        body += '=';
        append_urlencoded(body, value);
    }
    return body;
}

std::string saved_feedback_line(const FeedbackRecord& record)
{
    // nlohmann's objects keep their keys sorted, which is the order the file wants.
    nlohmann::json object = nlohmann::json::object();
    for (const char* key : {"email", "message", "name", "subject"}) {
        object[key] = field(record, key);
    }
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<FeedbackRecord> parse_saved_feedback(std::string_view line)
{
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& error) {
        return make_error(error.what());
    }
    const auto text = [&](const char* key) -> std::string {
        if (!value.is_object()) {
            return {};
        }
        const auto found = value.find(key);
        return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    return FeedbackRecord{{"name", text("name")},
                          {"email", text("email")},
                          {"subject", text("subject")},
                          {"message", text("message")}};
}

void for_each_saved_line(std::string_view text, const std::function<bool(std::string_view)>& line)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view one = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!one.empty() && one.back() == '\r') {
            one.remove_suffix(1);
        }
        one = trim_ascii_space(one);
        if (!one.empty() && !line(one)) {
            return;
        }
    }
}

} // namespace qm::support
