// SPDX-License-Identifier: MIT
// Which program the end-to-end tests run; each test executable is built with its own choice.
#include "program_runner.hpp"

const char* const kProgramUnderTest = KALMIRO_PROGRAM;
const char* const kNativeProgram = KALMIRO_NATIVE_PROGRAM;
const char* const kDynamicTwin = KALMIRO_DYNAMIC_TWIN;
const char* const kLauncher = KALMIRO_LAUNCHER;
const char* const kWinePrefix = KALMIRO_WINEPREFIX;
