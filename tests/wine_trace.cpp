// SPDX-License-Identifier: MIT
// Wine shows no message box without a display, so the tests read the error report's box from
// the relay trace that wine writes of each MessageBoxA call.
#include "wine_trace.hpp"

#include <string_view>

std::string message_boxes_in_trace(const std::string& trace) {
  // A call reads: Call user32.MessageBoxA(OWNER,PTR "TEXT",PTR "TITLE",STYLE) ret=...
  // with the strings escaped as \n, \r, \t, \\, \" and \xx for other bytes.
  constexpr std::string_view kCall = "Call user32.MessageBoxA(";
  std::string boxes;
  for (size_t at = trace.find(kCall); at != std::string::npos; at = trace.find(kCall, at + 1)) {
    size_t cursor = at + kCall.size();
    auto hex_field = [&] {
      const size_t end = trace.find_first_of(", )", cursor);
      std::string field = trace.substr(cursor, end - cursor);
      cursor = end + 1;
      return field;
    };
    auto quoted = [&] {
      std::string text;
      cursor = trace.find('"', cursor) + 1;
      while (cursor < trace.size() && trace[cursor] != '"') {
        char c = trace[cursor++];
        if (c == '\\') {
          const char escaped = trace[cursor++];
          switch (escaped) {
            case 'n':
              c = '\n';
              break;
            case 'r':
              c = '\r';
              break;
            case 't':
              c = '\t';
              break;
            case '\\':
            case '"':
              c = escaped;
              break;
            default:
              c = static_cast<char>(std::stoi(trace.substr(cursor - 1, 2), nullptr, 16));
              ++cursor;
          }
        }
        text.push_back(c);
      }
      cursor += 2;  // the closing quote and the comma
      return text;
    };
    const std::string owner = hex_field();
    hex_field();
    const std::string text = quoted();
    hex_field();
    const std::string title = quoted();
    const std::string style = hex_field();
    if (owner != "00000000" || style != "00002010") {
      boxes += "a message box with owner " + owner + " and style " + style + ": ";
    }
    boxes += title + "\n" + text + "\n";
  }
  return boxes;
}
