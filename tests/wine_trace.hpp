// SPDX-License-Identifier: MIT
// Reading the Windows build's error report out of wine's relay trace of MessageBoxA.
#pragma once

#include <string>

// The message boxes in a wine relay trace of MessageBoxA, each as "TITLE\nTEXT\n"; a box
// with an owner window or another style than OK, stop icon and task-modal is shown as such.
std::string message_boxes_in_trace(const std::string& trace);
