// Reading a terminal event text: its fields split as strsep splits them (empty
// fields skipped, at most ten), the click position "{X, Y}" of its second
// field, and what a click in the button strip asks for. decodeEvent and the
// player both read events through here.
#ifndef VIEWER_EVENT_TEXT_H_
#define VIEWER_EVENT_TEXT_H_

#include <string>

namespace viewer {

// Actions decoded from an event text.
enum ViewerAction {
  kActionIgnored = -1,  // event kind "42" or anything that sorts after it
  kActionNone = 0,
  kActionPlay = 1,
  kActionQuit = 5,
};

// strsep stops after this many non-empty fields; the rest stays unsplit.
constexpr int kMaxEventFields = 10;

struct EventFields {
  char* field[kMaxEventFields];
  int count = 0;
};

// Splits text in place at ':' (its separators become terminators), keeping
// the non-empty fields.
EventFields splitEventFields(char* text);

// Reads a click position as the format "{%d ,%d}" does; the closing brace is
// not required. False unless both integers were read.
bool readClickPosition(const char* field, int* x, int* y);

// Where the button strip lies: the plot's width, and the plot y its bottom
// edge is at (0 below the picture; higher when a panel lies under it).
struct StripPlace {
  int width = 0;
  int bottom = 0;
};

// The action split fields ask for: ignored for a kind that sorts from "42"
// on, Play or Quit for a click (a kind starting with '1') on their buttons,
// else none. With the strip at the plot's bottom every y up to its top is in
// it, negative ones too; above a panel, only the strip's own rows.
int stripAction(const EventFields& fields, const StripPlace& strip);

// An event text read without changing it.
struct EventReading {
  int action = kActionNone;  // as stripAction
  std::string kind;          // the first field
  bool hasPosition = false;  // the second field holds a click position
  int x = 0;                 // the position, plot units
  int y = 0;                 // the position, plot units
  std::string rest;          // what follows the position's field: a button, a key
};
EventReading readEvent(const char* text, const StripPlace& strip);

}  // namespace viewer

#endif  // VIEWER_EVENT_TEXT_H_
