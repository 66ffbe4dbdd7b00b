#include <iostream>
#include <stdexcept>
#include <string>
int main(int argc, char** argv) {
  try {
    if (argc > 5) throw std::runtime_error("too many");
    std::cout << "hello, world\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
