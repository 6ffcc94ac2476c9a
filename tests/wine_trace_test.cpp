// SPDX-License-Identifier: MIT
// Reading message boxes out of wine's relay trace, whole, escaped, and cut at every byte.
#include "wine_trace.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kCall =
    "0024:Call user32.MessageBoxA(00000000,0040b0c0 \"Exception EInOutError in module "
    "kalmiro.exe at 000044DA.\\nInvalid filename.\",0040a0a0 \"Application Error\",00002010) "
    "ret=004012ab\n";
const std::string kBox =
    "Application Error\nException EInOutError in module kalmiro.exe at 000044DA.\nInvalid "
    "filename.\n";

TEST(WineTrace, MessageBoxCallsBecomeTheirTitleAndText) {
  struct Case {
    std::string trace;
    std::string boxes;
  };
  const Case cases[] = {
      {"", ""},
      {"0024:Call KERNEL32.ExitProcess(00000001) ret=00401300\n", ""},
      {kCall, kBox},
      {"0024:Ret  user32.MessageBoxA() retval=00000001\n" + kCall + kCall, kBox + kBox},
      {"0024:Call user32.MessageBoxA(00000000,0040b0c0 \"a\\\\b\\\"c\\td\\r\\n\\x41\\e9\\x7f\","
       "0040a0a0 \"T\",00002010) ret=004012ab\n",
       "T\na\\b\"c\td\r\nA\xe9\x7f\n"},
      // Wine cuts a long string and marks it.
      {"0024:Call user32.MessageBoxA(00000000,0040b0c0 \"long\"...,0040a0a0 \"T\",00002010) "
       "ret=004012ab\n",
       "T\nlong...\n"},
      {"0024:Call user32.MessageBoxA(00010020,0040b0c0 \"x\",0040a0a0 \"T\",00000000) "
       "ret=004012ab\n",
       "a message box with owner 00010020 and style 00000000: T\nx\n"},
      // A string that is no string, and an escape that is none.
      {"0024:Call user32.MessageBoxA(00000000,00000000,0040a0a0 \"T\",00002010) ret=0\n",
       "a message box call cut short or unreadable: "
       "Call user32.MessageBoxA(00000000,00000000,0040a0a0 \"T\",00002010) ret=0\n"},
      {"0024:Call user32.MessageBoxA(00000000,0040b0c0 \"\\q\",0040a0a0 \"T\",00002010) ret=0\n",
       "a message box call cut short or unreadable: "
       "Call user32.MessageBoxA(00000000,0040b0c0 \"\\q\",0040a0a0 \"T\",00002010) ret=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    EXPECT_EQ(message_boxes_in_trace(c.trace), c.boxes);
  }
}

TEST(WineTrace, ACallCutAnywhereIsShownCutAndNothingIsReadPastTheEnd) {
  // A process killed while it writes the trace leaves its last line cut.
  const size_t call_start = kCall.find("Call");
  const size_t call_end = kCall.find(')') + 1;
  for (size_t length = call_start + 24; length < call_end; ++length) {
    SCOPED_TRACE(length);
    const std::string cut = kCall.substr(0, length);
    EXPECT_EQ(message_boxes_in_trace(cut),
              "a message box call cut short or unreadable: " + cut.substr(call_start) + "\n");
    // Cut, then followed by a whole call on the next line: the whole one still counts.
    const std::string followed = cut + "\n" + kCall;
    EXPECT_EQ(message_boxes_in_trace(followed), "a message box call cut short or unreadable: " +
                                                    cut.substr(call_start) + "\n" + kBox);
  }
}

}  // namespace
