#include "target.h"

namespace scan {

std::string DisplayName(const Target& target) {
  std::string name = target.shownName();
  for (const std::string& member : target.members) {
    name += "!/";
    name += member;
  }
  return name;
}

}  // namespace scan
