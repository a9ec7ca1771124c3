#include <iostream>

int main() {
  std::cout << "Lorvo version 0.43.0\n";
  return 0;
}
