// The Actions window's date-time record and the local time of an instant.
#include "windows/actions/date_time_record.hpp"

#include <date/tz.h>

#include <exception>

namespace qm::windows {

project::LocalDateTime local_date_time_from(const QVariant& value)
{
    if (value.canConvert<DateTimeRecord>() && value.metaType() == QMetaType::fromType<DateTimeRecord>()) {
        return value.value<DateTimeRecord>().value();
    }
    return project::LocalDateTime{0, 0, 0, 0, 0, 0};
}

std::optional<project::LocalDateTime> local_date_time_at(std::int64_t epoch_seconds,
                                                         const date::time_zone& zone)
{
    // An instant maps to one local time always: the gaps and overlaps of daylight saving are the other way.
    const date::sys_seconds instant{std::chrono::seconds{epoch_seconds}};
    date::local_seconds local;
    try {
        local = zone.to_local(instant);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto day = date::floor<date::days>(local);
    const date::year_month_day ymd{day};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    const date::hh_mm_ss<std::chrono::seconds> time{local - day};
    return project::LocalDateTime{
        int(ymd.year()),           int(unsigned(ymd.month())),  int(unsigned(ymd.day())),
        int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count())};
}

} // namespace qm::windows
