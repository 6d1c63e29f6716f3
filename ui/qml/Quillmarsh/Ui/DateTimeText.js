// The texts of the date and time picker: padded numbers and the 12-hour clock.
.pragma library

// "0" before a number below 10.
function two_digits(n) {
    return n < 10 ? "0" + n : String(n);
}

// Zeros before a year up to 999, so that it has four digits; a longer year stays whole.
function four_digits(y) {
    if (y <= 9)
        return "000" + y;
    if (y <= 99)
        return "00" + y;
    if (y <= 999)
        return "0" + y;
    return String(y);
}

// 12 for hour 0, the hour itself up to 12, then the hour less 12.
function twelve_hour(h) {
    if (h === 0)
        return 12;
    return h <= 12 ? h : h - 12;
}

// The 24-hour clock's hour for a 12-hour form `a` in the morning or, with `pm`, the afternoon.
function day_hour(a, pm) {
    if (pm)
        return a === 12 ? 12 : a + 12;
    return a === 12 ? 0 : a;
}

// The field's text: day/month/year, two spaces, hours:minutes and AM or PM.
function field_text(day, month, year, hour, minute) {
    return two_digits(day) + "/" + two_digits(month) + "/" + four_digits(year) + "  "
            + two_digits(twelve_hour(hour)) + ":" + two_digits(minute) + " " + (hour > 11 ? "PM" : "AM");
}
