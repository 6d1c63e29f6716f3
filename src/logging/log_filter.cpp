// The fixed level filter with module-path prefix matching.
#include "logging/log_filter.hpp"

namespace qm::log {

namespace {

// Finds the level for a target from the longest directive that matches it as a module path. The
// program's own filter is built once, on first use, from a fixed table.
bool is_module_prefix(std::string_view prefix, std::string_view target)
{
    if (prefix.empty()) {
        return true;
    }
    if (!target.starts_with(prefix)) {
        return false;
    }
    // With the prefix "gpu", "gpu" and "gpu::x" match but "gpux" does not.
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

} // namespace

LevelFilter::LevelFilter(std::vector<FilterDirective> directives) : directives_(std::move(directives)) {}

Level LevelFilter::level_for(std::string_view target) const
{
    Level level = Level::info;
    std::size_t best = 0;
    bool found = false;
    for (const auto& directive : directives_) {
        // At equal length the later directive wins; with no match the level stays info.
        if (is_module_prefix(directive.target, target) && (!found || directive.target.size() >= best)) {
            level = directive.level;
            best = directive.target.size();
            found = true;
        }
    }
    return level;
}

const LevelFilter& program_level_filter()
{
    static const LevelFilter filter({
        {"", Level::info},
        {std::string(kLinkTarget), Level::warn},
        {std::string(kGpuTarget), Level::warn},
    });
    return filter;
}

} // namespace qm::log
