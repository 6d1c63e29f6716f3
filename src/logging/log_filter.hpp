// The fixed level filter: INFO by default, WARN for the Link component and the GPU layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logging/log.hpp"

namespace qm::log {

struct FilterDirective
{
    std::string target; // module-path prefix; empty matches every target
    Level level;        // records at and above this level pass
};

class LevelFilter
{
  public:
    explicit LevelFilter(std::vector<FilterDirective> directives);

    // The most specific directive whose target is the record's target or a module-path prefix of it.
    Level level_for(std::string_view target) const;
    bool enabled(Level level, std::string_view target) const { return level >= level_for(target); }

  private:
    std::vector<FilterDirective> directives_;
};

// The program's filter; no environment variable changes it.
const LevelFilter& program_level_filter();

} // namespace qm::log
