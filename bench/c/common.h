// What the C harnesses share: clocks, spawning with pipes, whole reads and writes, native
// frames and quantiles. Plain POSIX, so that the baselines pay nothing a runtime adds.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static inline double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static inline void die(const char* what) {
  perror(what);
  exit(2);
}

// Starts argv with its stdin and stdout on pipes (stderr to /dev/null unless keep_stderr) and
// the given environment (NULL: ours).
static inline pid_t spawn_piped(char* const argv[], char* const envp[], int* to_child, int* from_child, int keep_stderr) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!keep_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, NULL, argv, envp ? envp : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc) {
    errno = rc;
    die(argv[0]);
  }
  close(in[0]);
  close(out[1]);
  *to_child = in[1];
  *from_child = out[0];
  return pid;
}

static inline void write_full(int fd, const void* data, size_t size) {
  const char* p = (const char*)data;
  while (size) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("write");
    p += n;
    size -= (size_t)n;
  }
}

// 1 when filled, 0 at the end of input.
static inline int read_full(int fd, void* data, size_t size) {
  char* p = (char*)data;
  while (size) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
    if (n == 0) return 0;
    p += n;
    size -= (size_t)n;
  }
  return 1;
}

// A growing buffer, kept between uses so that a big message is not refaulted each time.
typedef struct {
  char* data;
  size_t size, capacity;
} Buffer;

static inline void buffer_reserve(Buffer* b, size_t capacity) {
  if (capacity <= b->capacity) return;
  size_t next = b->capacity ? b->capacity : 65536;
  while (next < capacity) next *= 2;
  b->data = (char*)realloc(b->data, next);
  if (!b->data) die("realloc");
  b->capacity = next;
}

// One native frame into b (its body); 0 at the end of input.
static inline int read_frame(int fd, Buffer* b) {
  uint32_t size;
  if (!read_full(fd, &size, 4)) return 0;
  buffer_reserve(b, size + 1);
  if (!read_full(fd, b->data, size)) return 0;
  b->size = size;
  b->data[size] = 0;
  return 1;
}

// 0 when written, -1 when the reader has gone.
static inline int write_frame_parts(int fd, const char* head, size_t head_size, const char* tail, size_t tail_size) {
  uint32_t size = (uint32_t)(head_size + tail_size);
  struct iovec parts[3] = {{&size, 4}, {(void*)head, head_size}, {(void*)tail, tail_size}};
  size_t left = 4 + head_size + tail_size;
  int first = 0;
  while (left) {
    ssize_t n = writev(fd, parts + first, 3 - first);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    left -= (size_t)n;
    while (first < 3 && (size_t)n >= parts[first].iov_len) n -= (ssize_t)parts[first++].iov_len;
    if (first < 3) {
      parts[first].iov_base = (char*)parts[first].iov_base + n;
      parts[first].iov_len -= (size_t)n;
    }
  }
  return 0;
}

static inline int compare_doubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static inline double quantile(double* values, size_t n, double q) {
  qsort(values, n, sizeof *values, compare_doubles);
  size_t at = (size_t)(q * (double)n);
  return values[at < n ? at : n - 1];
}

// The processor time of a running process (user + system), in seconds, from /proc.
static inline double process_cpu_seconds(pid_t pid) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  char* p = strrchr(text, ')');
  if (!p) return 0;
  unsigned long utime = 0, stime = 0;
  // After ")": state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
  sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Minor page faults of a running process so far.
static inline unsigned long process_minor_faults(pid_t pid) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  char* p = strrchr(text, ')');
  unsigned long faults = 0;
  if (p) sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %lu", &faults);
  return faults;
}
