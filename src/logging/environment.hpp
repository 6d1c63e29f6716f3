// Environment-variable lookup behind a seam, so tests hand in their own variables.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Thread-safe: yes for the process environment as long as nothing calls setenv concurrently.
class Environment
{
  public:
    virtual ~Environment() = default;
    // The variable's raw bytes, or nothing when it is unset.
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// The real process environment.
const Environment& process_environment();

// A fixed set of variables, for tests and for callers that captured the environment once.
class MapEnvironment final : public Environment
{
  public:
    MapEnvironment() = default;
    MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values)
    {
    }

    void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
    std::optional<std::string> get(const std::string& name) const override;

  private:
    std::map<std::string, std::string> values_;
};

bool is_valid_utf8(std::string_view text);

// The variable's value when it is set and valid UTF-8, else nothing.
std::optional<std::string> read_env_utf8(const Environment& env, const std::string& name);

} // namespace qm
