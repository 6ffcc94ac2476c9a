// SPDX-License-Identifier: MIT
// The report's time field: elapsed seconds as at least eight characters. Computes only.
#pragma once

#include <string>

// The time as "%8.4f" would show it after rounding to 18 significant digits and then to four
// decimals, a fifth decimal of 5 or more rounding up; the separator stands for the point.
// The seconds must be finite and not negative (-0 counts as 0): any other value ends the run
// with EInvalidOp.
std::string format_time_field(double seconds, char separator);
