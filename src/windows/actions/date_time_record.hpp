// A local date and time as the Actions window's QML holds it: the export period's ends, kept as typed,
// so a 31 April survives to the export, which refuses it.
#pragma once

#include "project/track_logger.hpp"

#include <QObject>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace date {
class time_zone;
}

namespace qm::windows {

// A `project::LocalDateTime` as a QML value type: six integers, every value kept unchecked.
class DateTimeRecord
{
    Q_GADGET
    QML_VALUE_TYPE(dateTimeRecord)
    Q_PROPERTY(int day READ day WRITE set_day FINAL)
    Q_PROPERTY(int hour READ hour WRITE set_hour FINAL)
    Q_PROPERTY(int minute READ minute WRITE set_minute FINAL)
    Q_PROPERTY(int month READ month WRITE set_month FINAL)
    Q_PROPERTY(int second READ second WRITE set_second FINAL)
    Q_PROPERTY(int year READ year WRITE set_year FINAL)

  public:
    // All fields 0: the window not shown yet.
    DateTimeRecord() = default;
    explicit DateTimeRecord(const project::LocalDateTime& value) : value_(value) {}

    int day() const { return value_.day; }
    int hour() const { return value_.hour; }
    int minute() const { return value_.minute; }
    int month() const { return value_.month; }
    int second() const { return value_.second; }
    int year() const { return value_.year; }
    void set_day(int v) { value_.day = v; }
    void set_hour(int v) { value_.hour = v; }
    void set_minute(int v) { value_.minute = v; }
    void set_month(int v) { value_.month = v; }
    void set_second(int v) { value_.second = v; }
    void set_year(int v) { value_.year = v; }

    const project::LocalDateTime& value() const { return value_; }
    bool operator==(const DateTimeRecord& other) const { return value_ == other.value_; }

  private:
    project::LocalDateTime value_{0, 0, 0, 0, 0, 0};
};

// The record a QML value holds; a value of another type gives all 0.
project::LocalDateTime local_date_time_from(const QVariant& value);

// The instant `epoch_seconds` as the local date and time of `zone`, to the second; none when the zone has
// no calendar time for it.
std::optional<project::LocalDateTime> local_date_time_at(std::int64_t epoch_seconds,
                                                         const date::time_zone& zone);

} // namespace qm::windows

Q_DECLARE_METATYPE(qm::windows::DateTimeRecord)
