// SPDX-License-Identifier: MIT
// The help file, the program's only way of explaining itself.
#pragma once

inline constexpr const char* kHelpFileName = "kalmiro.txt";

// Writes the fixed help text into kHelpFileName in the current directory.
void WriteHelpFile();
