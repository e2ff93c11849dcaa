// The chat stream timed from C: agent output through a host to an extension stand-in, as MB of
// agent output per host processor-second, beside the thinnest host that could carry it.
//   chat ours DELTAS HOST     spawns HOST as Chrome would, sends one "send" whose agent (the
//                             test child on PATH as "claude") prints DELTAS text deltas of 1000
//                             bytes, reads every frame until the turn's "end"
//   chat raw DELTAS AGENT     the same output through `chat fwd AGENT`, which spawns the agent,
//                             feeds it the same script and writes each of its lines as one
//                             native frame (no parse, no redaction, no event)
// Each prints one JSON line: agent bytes, seconds, the host's processor seconds.
#include "common.h"

#include <sys/resource.h>

#define DELTA_BYTES 1000
static const char kResult[] = "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"session_id\":\"s\",\"duration_ms\":1}";

static size_t agent_bytes(long deltas) {
  // The test child's delta line around DELTA_BYTES of text, and the result line.
  const size_t frame = strlen("{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"\"}}}\n");
  return (size_t)deltas * (frame + DELTA_BYTES) + sizeof kResult;
}

static double self_cpu_seconds(void) {
  struct rusage use;
  getrusage(RUSAGE_SELF, &use);
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The baseline host: the agent's lines as frames, in 64 KiB reads, one write per read.
static int forward(char* agent, long deltas) {
  char* argv[] = {agent, "-p", NULL};
  int to, from;
  pid_t pid = spawn_piped(argv, NULL, &to, &from, 0);
  char script[256];
  snprintf(script, sizeof script, "deltas %ld %d\nline %s\n", deltas, DELTA_BYTES, kResult);
  write_full(to, script, strlen(script));
  close(to);
  Buffer in = {0}, out = {0};
  buffer_reserve(&in, 1 << 17);
  for (;;) {
    if (in.capacity - in.size < 65536) buffer_reserve(&in, in.size + 65536);
    ssize_t n = read(from, in.data + in.size, in.capacity - in.size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t scanned = in.size, start = 0;
    in.size += (size_t)n;
    out.size = 0;
    char* feed;
    while ((feed = memchr(in.data + scanned, '\n', in.size - scanned))) {
      size_t end = (size_t)(feed - in.data);
      uint32_t size = (uint32_t)(end - start);
      buffer_reserve(&out, out.size + 4 + size);
      memcpy(out.data + out.size, &size, 4);
      memcpy(out.data + out.size + 4, in.data + start, size);
      out.size += 4 + size;
      start = scanned = end + 1;
    }
    write_full(1, out.data, out.size);
    memmove(in.data, in.data + start, in.size - start);
    in.size -= start;
  }
  waitpid(pid, NULL, 0);
  char last[64];
  int size = snprintf(last, sizeof last, "{\"cpu\":%.6f}", self_cpu_seconds());
  return write_frame_parts(1, last, (size_t)size, "", 0) ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && !strcmp(argv[1], "fwd")) return forward(argv[2], atol(argv[3]));
  if (argc != 4) {
    fprintf(stderr, "usage: see the head of bench/c/chat.c\n");
    return 2;
  }
  const int raw = !strcmp(argv[1], "raw");
  const long deltas = atol(argv[2]);
  char* ours[] = {argv[3], NULL};
  char deltas_text[32];
  snprintf(deltas_text, sizeof deltas_text, "%ld", deltas);
  char* fwd[] = {"/proc/self/exe", "fwd", argv[3], deltas_text, NULL};
  char self[4096];
  ssize_t self_size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (self_size <= 0) die("readlink");
  self[self_size] = 0;
  fwd[0] = self;
  int to, from;
  Buffer frame = {0};
  const double started = now_us();
  pid_t pid = spawn_piped(raw ? fwd : ours, NULL, &to, &from, 0);
  double cpu = 0, seconds = 0;
  if (raw) {
    while (read_frame(from, &frame)) {
      if (!strncmp(frame.data, "{\"cpu\":", 7)) cpu = atof(frame.data + 7);
    }
    seconds = (now_us() - started) / 1e6;
  } else {
    if (!read_frame(from, &frame) || !strstr(frame.data, "\"ready\"")) die("no ready frame");
    char send[512];
    int size = snprintf(send, sizeof send,
                        "{\"type\":\"chat\",\"action\":\"send\",\"chat\":\"bench\",\"agent\":\"claude\",\"model\":\"haiku\","
                        "\"text\":\"deltas %ld %d\\nline {\\\"type\\\":\\\"result\\\",\\\"subtype\\\":\\\"success\\\","
                        "\\\"is_error\\\":false,\\\"session_id\\\":\\\"s\\\",\\\"duration_ms\\\":1}\"}",
                        deltas, DELTA_BYTES);
    const double cpu_before = process_cpu_seconds(pid);
    const double sent = now_us();
    write_frame_parts(to, send, (size_t)size, "", 0);
    int ended = 0;
    while (!ended && read_frame(from, &frame)) {
      ended = strstr(frame.data, "\"chat_event\"") && strstr(frame.data, "\"event\":{\"type\":\"end\"}");
    }
    seconds = (now_us() - sent) / 1e6;
    cpu = process_cpu_seconds(pid) - cpu_before;
    if (!ended) die("no end");
  }
  close(to);
  while (read_frame(from, &frame)) {
  }
  waitpid(pid, NULL, 0);
  printf("{\"bytes\":%zu,\"seconds\":%.4f,\"host_cpu\":%.4f}\n", agent_bytes(deltas), seconds, cpu);
  return 0;
}
