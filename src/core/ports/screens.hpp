#pragma once
// Monitors and the pointer, in one global coordinate space whose origin is
// the top-left corner of the virtual screen, y growing downwards, in the
// same units that window positions use.

#include <vector>

#include "core/common/result.hpp"

namespace quillo::ports {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  Rect frame;     // the whole monitor
  Rect workarea;  // without panels and docks
};

// Every method runs on the main thread only.
class Screens {
 public:
  virtual ~Screens() = default;
  // In the system's own order (the primary monitor is not moved first).
  virtual Result<std::vector<Monitor>> monitors() = 0;
  virtual Result<Point> pointer() = 0;
};

}  // namespace quillo::ports
