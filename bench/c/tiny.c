// The start-up baseline: a program that writes one line at once, then waits for the end of
// its input, as a host waits for Chrome.
#include <unistd.h>

int main(void) {
  static const char line[] = "ready\n";
  if (write(1, line, sizeof line - 1) != sizeof line - 1) return 1;
  char buffer[256];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
