#include <cstdio>

int main() {
  std::puts("chengfan: the application shell is not built yet; run scripts/test to build and test the platform layer.");
  return 0;
}
