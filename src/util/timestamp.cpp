// UTC date-time text.
#include "util/timestamp.hpp"

#include <fmt/format.h>

namespace qm {

std::string format_local_timestamp(std::chrono::sys_seconds time)
{
    using namespace std::chrono;
    // Rounds towards the past, also before 1970, so the time of day stays from 0 to under 24
    // hours: one second before the epoch gives 1969-12-31 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

} // namespace qm
