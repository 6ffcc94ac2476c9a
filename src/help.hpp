// SPDX-License-Identifier: MIT
// The help file, the program's only way of explaining itself.
#pragma once

// Writes the fixed help text into "kalmiro.txt" in the current directory.
void WriteHelpFile();
