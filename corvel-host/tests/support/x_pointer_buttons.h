// The left button of a test X server's pointer, held and read as the
// desktop's own user would: an XTest press on a connection of the test's.
#pragma once

#include <string>

struct _XDisplay;

namespace corvel::test {

class XPointerButtons {
 public:
  explicit XPointerButtons(const std::string& display);
  XPointerButtons(const XPointerButtons&) = delete;
  XPointerButtons& operator=(const XPointerButtons&) = delete;
  // Lets go of a button still held, so later tests find the pointer as usual.
  ~XPointerButtons();

  void press_left();
  // Whether the server's core pointer has the left button down now.
  bool left_held();

 private:
  _XDisplay* display_;
};

}  // namespace corvel::test
