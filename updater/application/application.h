#pragma once

#include <string>

namespace application {

struct ApplicationManager {
  // The application root: the parent of the program directory, absolute and cleaned.
  std::string GetDirectory() const;
};

}  // namespace application
