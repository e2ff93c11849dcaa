// Start-up, timed from C so that no runtime's own costs land on either side:
//   tiny:  spawn the tiny program -> its first line;
//   host:  spawn the host -> its first native frame ("ready");
//   relay: spawn `HOST mcp`, write a ping -> the answer line (one handshake with the running
//          host named by the environment included).
// Samples alternate. Prints one JSON line of medians and 90th percentiles in milliseconds.
// Usage: startup RUNS TINY HOST HOST_PORT
#include "common.h"

static char** env_with_port(const char* port) {
  size_t n = 0;
  while (environ[n]) ++n;
  char** env = calloc(n + 2, sizeof *env);
  size_t k = 0;
  for (size_t i = 0; i < n; ++i)
    if (strncmp(environ[i], "ARUV_BROWSER_PORT=", 18) != 0) env[k++] = environ[i];
  env[k] = malloc(strlen(port) + 19);
  sprintf(env[k], "ARUV_BROWSER_PORT=%s", port);
  return env;
}

// Milliseconds from spawn to `enough` bytes of output; the child is then ended and awaited.
typedef int (*Enough)(const char* seen, size_t size);
static int has_line(const char* seen, size_t size) { return memchr(seen, '\n', size) != NULL; }
static int has_frame(const char* seen, size_t size) {
  if (size < 4) return 0;
  uint32_t body;
  memcpy(&body, seen, 4);
  return size >= 4 + (size_t)body;
}

static double time_to_output(char* const argv[], char* const envp[], const char* input, Enough enough) {
  static char seen[1 << 16];
  int to, from;
  const double started = now_us();
  pid_t pid = spawn_piped(argv, envp, &to, &from, 0);
  if (input) write_full(to, input, strlen(input));
  size_t size = 0;
  double elapsed = -1;
  while (size < sizeof seen) {
    ssize_t n = read(from, seen + size, sizeof seen - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += (size_t)n;
    if (enough(seen, size)) {
      elapsed = (now_us() - started) / 1000;
      break;
    }
  }
  close(to);
  while (read(from, seen, sizeof seen) > 0) {
  }
  close(from);
  waitpid(pid, NULL, 0);
  if (elapsed < 0) {
    fprintf(stderr, "%s ended without its output\n", argv[0]);
    exit(2);
  }
  return elapsed;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: startup RUNS TINY HOST HOST_PORT\n");
    return 2;
  }
  const int runs = atoi(argv[1]), warmup = 10;
  char* tiny[] = {argv[2], NULL};
  char* host[] = {argv[3], NULL};
  char* relay[] = {argv[3], "mcp", NULL};
  char** host_env = env_with_port(argv[4]);
  const char* ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
  double* t = calloc((size_t)runs, sizeof *t);
  double* h = calloc((size_t)runs, sizeof *h);
  double* r = calloc((size_t)runs, sizeof *r);
  for (int i = 0; i < warmup + runs; ++i) {
    double a = time_to_output(tiny, NULL, NULL, has_line);
    double b = time_to_output(host, host_env, NULL, has_frame);
    double c = time_to_output(relay, NULL, ping, has_line);
    if (i < warmup) continue;
    t[i - warmup] = a;
    h[i - warmup] = b;
    r[i - warmup] = c;
  }
  printf("{\"runs\":%d,\"tiny\":%.4f,\"tiny_p90\":%.4f,\"host\":%.4f,\"host_p90\":%.4f,\"relay\":%.4f,\"relay_p90\":%.4f}\n",
         runs, quantile(t, runs, 0.5), quantile(t, runs, 0.9), quantile(h, runs, 0.5), quantile(h, runs, 0.9),
         quantile(r, runs, 0.5), quantile(r, runs, 0.9));
  return 0;
}
