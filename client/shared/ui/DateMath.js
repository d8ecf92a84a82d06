.pragma library

// Calendar days for the date pickers. A day travels as "yyyy-MM-dd" and is
// handled as a local Date at noon, so no time-zone or daylight-saving shift
// can move it to a neighbouring day.

const shortMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const longMonths = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                    "October", "November", "December"];
const weekdays = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"];

function pad(n) {
    return n < 10 ? "0" + n : String(n);
}

// A Date for an ISO day, or null when the text is not a real day.
function parse(iso) {
    const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso || "");
    if (!match)
        return null;
    const y = Number(match[1]), m = Number(match[2]) - 1, d = Number(match[3]);
    const date = new Date(y, m, d, 12);
    if (date.getFullYear() !== y || date.getMonth() !== m || date.getDate() !== d)
        return null;
    return date;
}

function iso(date) {
    return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate());
}

function today() {
    const now = new Date();
    return iso(new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12));
}

function addDays(isoDay, days) {
    const d = parse(isoDay);
    return iso(new Date(d.getFullYear(), d.getMonth(), d.getDate() + days, 12));
}

// The same day `months` later, held to the last day of a shorter month.
function addMonths(isoDay, months) {
    const d = parse(isoDay);
    const first = new Date(d.getFullYear(), d.getMonth() + months, 1, 12);
    const last = new Date(first.getFullYear(), first.getMonth() + 1, 0, 12).getDate();
    return iso(new Date(first.getFullYear(), first.getMonth(), Math.min(d.getDate(), last), 12));
}

// "15 Dec 2026"; empty for no day.
function display(isoDay) {
    const d = parse(isoDay);
    return d ? d.getDate() + " " + shortMonths[d.getMonth()] + " " + d.getFullYear() : "";
}

function monthTitle(year, month) {
    return longMonths[month] + " " + year;
}

// The 42 days shown for a month, Monday first, with the neighbouring months'
// days filling the first and last weeks.
function monthDays(year, month) {
    const first = new Date(year, month, 1, 12);
    const lead = (first.getDay() + 6) % 7;
    const days = [];
    for (let i = 0; i < 42; ++i)
        days.push(iso(new Date(year, month, 1 - lead + i, 12)));
    return days;
}

// Holds a day inside [min, max]; empty bounds do not limit.
function clamp(isoDay, min, max) {
    if (min !== "" && isoDay < min)
        return min;
    if (max !== "" && isoDay > max)
        return max;
    return isoDay;
}

function inRange(isoDay, min, max) {
    return (min === "" || isoDay >= min) && (max === "" || isoDay <= max);
}
