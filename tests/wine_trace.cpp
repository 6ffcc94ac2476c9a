// SPDX-License-Identifier: MIT
// Wine shows no message box without a display, so the tests read the error report's box from
// the relay trace that wine writes of each MessageBoxA call.
#include "wine_trace.hpp"

#include <string_view>

namespace {

// A call reads: Call user32.MessageBoxA(OWNER,PTR "TEXT",PTR "TITLE",STYLE) ret=...
// with the strings escaped as \n, \r, \t, \\, \" and \xHH (older wine: \HH) for other bytes,
// and "..." after a string that wine cut. Each read fails rather than pass the trace's end.
class CallReader {
 public:
  CallReader(std::string_view trace, size_t start) : trace_(trace), at_(start) {}

  // The text up to the separator on this line, which is passed over.
  bool field(char separator, std::string& text) {
    const char stops[] = {separator, '\n', '\0'};
    const size_t end = trace_.find_first_of(stops, at_);
    if (end == std::string_view::npos || trace_[end] != separator) {
      return false;
    }
    text = trace_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }

  // A string in quotes right here, unescaped, and the separator after it.
  bool quoted(char separator, std::string& text) {
    text.clear();
    if (!next_is('"')) {
      return false;
    }
    while (at_ < trace_.size() && trace_[at_] != '"') {
      char c = trace_[at_++];
      if (c == '\n' || (c == '\\' && !escaped(c))) {
        return false;
      }
      text.push_back(c);
    }
    if (!next_is('"')) {
      return false;
    }
    if (trace_.substr(at_, 3) == "...") {
      text += "...";
      at_ += 3;
    }
    return next_is(separator);
  }

 private:
  bool next_is(char c) {
    if (at_ >= trace_.size() || trace_[at_] != c) {
      return false;
    }
    ++at_;
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  }

  // The character that the escape after a backslash stands for.
  bool escaped(char& c) {
    if (at_ >= trace_.size()) {
      return false;
    }
    switch (trace_[at_]) {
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
        c = trace_[at_];
        break;
      default: {
        const size_t digits = trace_[at_] == 'x' ? at_ + 1 : at_;
        if (digits + 2 > trace_.size() || hex_digit(trace_[digits]) < 0 ||
            hex_digit(trace_[digits + 1]) < 0) {
          return false;
        }
        c = static_cast<char>(hex_digit(trace_[digits]) * 16 + hex_digit(trace_[digits + 1]));
        at_ = digits + 2;
        return true;
      }
    }
    ++at_;
    return true;
  }

  std::string_view trace_;
  size_t at_;
};

}  // namespace

std::string message_boxes_in_trace(const std::string& trace) {
  constexpr std::string_view kCall = "Call user32.MessageBoxA(";
  std::string boxes;
  for (size_t at = trace.find(kCall); at != std::string::npos; at = trace.find(kCall, at + 1)) {
    CallReader call(trace, at + kCall.size());
    std::string owner;
    std::string pointer;
    std::string text;
    std::string title;
    std::string style;
    if (!call.field(',', owner) || !call.field(' ', pointer) || !call.quoted(',', text) ||
        !call.field(' ', pointer) || !call.quoted(',', title) || !call.field(')', style)) {
      const size_t end = trace.find('\n', at);
      boxes += "a message box call cut short or unreadable: " +
               trace.substr(at, end == std::string::npos ? end : end - at) + "\n";
      continue;
    }
    if (owner != "00000000" || style != "00002010") {
      boxes += "a message box with owner " + owner + " and style " + style + ": ";
    }
    boxes += title + "\n" + text + "\n";
  }
  return boxes;
}
