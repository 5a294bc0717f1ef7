// A program for the child-process tests, the same on both systems: it says
// on standard output how many bytes its standard input held and the value
// of each variable it is named, writes one line to standard error, and exits
// with the code it is given.
// Usage: fotoloom_child_probe CODE [VARIABLE...]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv) {
  if (argc < 2)
    return 100;
#ifdef _WIN32
  // Lines end in "\n" on both systems, and the input is counted whole.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::string input{std::istreambuf_iterator<char>(std::cin),
                          std::istreambuf_iterator<char>()};
  std::printf("input %zu\n", input.size());
  for (int i = 2; i < argc; ++i) {
    const char *value = std::getenv(argv[i]);
    std::printf("%s %s\n", argv[i], value == nullptr ? "unset" : value);
  }
  std::fflush(stdout);
  std::fprintf(stderr, "to the errors\n");
  return std::atoi(argv[1]);
}
