// Draws on the root window of a test's X server, so capture has something to see.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct xcb_connection_t;

namespace corvel::test {

class XPainter {
 public:
  explicit XPainter(const std::string& display);
  XPainter(const XPainter&) = delete;
  XPainter& operator=(const XPainter&) = delete;
  ~XPainter();

  // Fills a rectangle of the root window with 0xRRGGBB and waits until the server has drawn it.
  void fill(int x, int y, int width, int height, std::uint32_t rgb);

  struct Fill {
    int x, y, width, height;
    std::uint32_t rgb;
  };
  // Many fills, then one wait for the server.
  void fill_all(std::span<const Fill> fills);

 private:
  xcb_connection_t* connection_;
  std::uint32_t root_ = 0;
  std::uint32_t gc_ = 0;
};

// The BGRA bytes capture gives for 0xRRGGBB.
inline std::uint32_t bgra_of(std::uint32_t rgb) { return 0xFF000000U | rgb; }

}  // namespace corvel::test
