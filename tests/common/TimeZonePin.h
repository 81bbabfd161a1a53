#pragma once

// Dates show in local time in the system's short format. Pins a zone with
// daylight saving time (so a missing conversion or a fixed offset shows)
// and the C locale; called where a test file's globals are made, before
// anything reads them:
//
//     const bool pinned = pinTimeZoneAndLocale();
bool pinTimeZoneAndLocale();

// A zone five and a half hours east of UTC all year (no daylight saving
// time, no time zone data needed): a time and its UTC form differ by a
// known amount that is no whole hour, on any day the test runs.
bool pinFixedTimeZone();
