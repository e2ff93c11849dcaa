// The MCP hops timed from C, and the thin forwarder they are measured against:
//   client -> relay (stdio <-> loopback TCP) -> host (TCP <-> native messaging) -> extension
// Roles:
//   hops fwd-host PORT     the forwarder's host half: accepts any number of connections on
//                          127.0.0.1:PORT in one thread (epoll) and passes each line as a native
//                          frame tagged with its connection; a reply frame's tag says where it goes
//   hops fwd-relay PORT    the forwarder's relay half: stdin to the socket, the socket to stdout
//   hops calls MODE ITER BIG_ITER HOST... -- RELAY...
//                          spawns the host and acts as its extension (answers every command),
//                          spawns the relay and acts as its client: ITER small tools/call round
//                          trips, then BIG_ITER with a 4 MiB result; one JSON line of figures
//   hops many MODE AGENTS SECONDS HOST... -- RELAY...
//                          the same with AGENTS relays, each with one call in flight, for SECONDS
// MODE is "ours" (the client speaks MCP: initialize first) or "raw" (the forwarder).
#include "common.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>

// The shift gives 4 * 1,048,576 = 4,194,304 bytes of text; make_results wraps 40 more bytes of
// JSON around it.
#define BIG_TEXT (4u << 20)

// ---------------------------------------------------------------------------------------------
// The forwarder.

typedef struct {
  // A connection's index in the conns array is its tag on frames, so entries keep their place for
  // the life of the process, even after their connection has closed.
  int fd;
  Buffer in;  // bytes read, not yet a whole line
} Conn;

// One thread serves the listener, stdin and every connection, and a write waits until its reader
// takes the bytes. Returns 0 when stdin ends (the extension has gone) and 1 when a frame can't be
// written to stdout.
static int fwd_host(int port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port), .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  if (bind(listener, (struct sockaddr*)&at, sizeof at) || listen(listener, 128)) die("bind");
  static const char ready[] = "{\"type\":\"ready\"}";
  // Sent after listen, so a parent that waits for this frame can start relays at once: their
  // connects already find a listening socket.
  if (write_frame_parts(1, ready, sizeof ready - 1, "", 0)) return 1;
  int ep = epoll_create1(EPOLL_CLOEXEC);
  // The two highest 64-bit values mark the listener and stdin. Connections carry their index,
  // counted up from 0, so the three kinds can't be confused.
  struct epoll_event ev = {.events = EPOLLIN, .data.u64 = (uint64_t)-1};
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  ev.data.u64 = (uint64_t)-2;
  epoll_ctl(ep, EPOLL_CTL_ADD, 0, &ev);
  Conn* conns = NULL;
  size_t count = 0;
  Buffer frames = {0};  // from the extension, not yet whole
  char tag[24];
  for (;;) {
    struct epoll_event ready_events[64];
    int n = epoll_wait(ep, ready_events, 64, -1);
    if (n < 0 && errno == EINTR) continue;
    for (int e = 0; e < n; ++e) {
      uint64_t who = ready_events[e].data.u64;
      if (who == (uint64_t)-1) {
        int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Without this, TCP may hold back a small write until earlier bytes are acknowledged, and
        // that wait would show up in the round-trip times.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Growing may move the array, which is why epoll holds an index and each event takes its
        // Conn pointer afresh.
        conns = realloc(conns, (count + 1) * sizeof *conns);
        conns[count] = (Conn){fd, {0}};
        struct epoll_event add = {.events = EPOLLIN, .data.u64 = count++};
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &add);
      } else if (who == (uint64_t)-2) {
        // A read can end in the middle of a frame or bring several, so bytes are appended to what
        // is left over and the loop below takes out the whole frames.
        buffer_reserve(&frames, frames.size + 65536);
        ssize_t got = read(0, frames.data + frames.size, frames.capacity - frames.size);
        if (got <= 0) return 0;
        frames.size += (size_t)got;
        size_t at_frame = 0;
        for (;;) {
          if (frames.size - at_frame < 4) break;
          uint32_t size;
          memcpy(&size, frames.data + at_frame, 4);
          // The frame isn't complete yet. Room for all of it is reserved now, so a 4 MiB reply
          // grows the buffer in one step to 8 MiB instead of through several copies; the bytes
          // stay for the next read.
          if (frames.size - at_frame - 4 < size) {
            buffer_reserve(&frames, at_frame + 4 + size);
            break;
          }
          char* body = frames.data + at_frame + 4;
          char* space = memchr(body, ' ', size);
          size_t k = strtoul(body, NULL, 10);
          // Steps over the tag and its space. For the body "12 {}" (size 5) k is 12, the space is
          // at 2 and skip is 3, so size - skip + 1 = 3 bytes go to connection 12: "{}" and the
          // line feed.
          size_t skip = (size_t)(space - body) + 1;
          // The line feed goes in the place of the next frame's first length byte, then back.
          char saved = body[size];
          body[size] = '\n';
          if (k < count) write_full(conns[k].fd, body + skip, size - skip + 1);
          body[size] = saved;
          at_frame += 4 + size;
        }
        // The unfinished tail moves to the front, so the next round again starts at a frame's
        // length bytes.
        memmove(frames.data, frames.data + at_frame, frames.size - at_frame);
        frames.size -= at_frame;
      } else {
        Conn* c = &conns[who];
        buffer_reserve(&c->in, c->in.size + 65536);
        ssize_t got = read(c->fd, c->in.data + c->in.size, c->in.capacity - c->in.size);
        if (got <= 0) {
          epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, NULL);
          close(c->fd);
          continue;
        }
        size_t start = 0;
        // The bytes kept from earlier reads hold no line feed, so the search starts at the new
        // ones, while the line itself starts at 0. A long line that comes in many pieces is thus
        // searched once.
        size_t scanned = c->in.size;
        c->in.size += (size_t)got;
        char* feed;
        while ((feed = memchr(c->in.data + scanned, '\n', c->in.size - scanned))) {
          size_t end = (size_t)(feed - c->in.data);
          int tag_size = snprintf(tag, sizeof tag, "%zu ", (size_t)who);
          // The line feed is left out, as the frame's length marks the end. "{}" from connection
          // 12 becomes a frame of 5 bytes, "12 {}".
          if (write_frame_parts(1, tag, (size_t)tag_size, c->in.data + start, end - start)) return 1;
          start = scanned = end + 1;
        }
        memmove(c->in.data, c->in.data + start, c->in.size - start);
        c->in.size -= start;
      }
    }
  }
}

// One direction of the relay; the two directions run at once, each with its own Copy.
typedef struct {
  int from, to;
} Copy;

static void* copy_bytes(void* arg) {
  Copy* c = arg;
  char* buffer = malloc(1 << 16);
  for (;;) {
    ssize_t n = read(c->from, buffer, 1 << 16);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    write_full(c->to, buffer, (size_t)n);
  }
  // Passes the end of input on while the other direction stays open, so replies still under way
  // can arrive. On the way back the target is stdout; when that is a pipe the call fails and
  // changes nothing.
  shutdown(c->to, SHUT_WR);
  return NULL;
}

static int fwd_relay(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port), .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  if (connect(fd, (struct sockaddr*)&at, sizeof at)) die("connect");
  pthread_t up;
  Copy out = {0, fd}, back = {fd, 1};
  pthread_create(&up, NULL, copy_bytes, &out);
  // The way back runs on the main thread and decides when the process ends. When the client closes
  // stdin, the other thread shuts down the sending side, the host reads the end and closes, and
  // this copy then returns.
  copy_bytes(&back);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The extension stand-in: the same work for both paths (find the id, frame the reply).

typedef struct {
  int from_host, to_host;
  int raw;
  const char* small_result;
  char* big_result;
  size_t big_size;
  // Set by the serving thread at the first frame and polled by start_host.
  volatile int ready;
} Extension;

// Runs on its own thread until the host's output ends or a reply can't be written.
static void* serve_extension(void* arg) {
  Extension* x = arg;
  Buffer frame = {0};
  char head[96];
  while (read_frame(x->from_host, &frame)) {
    if (!x->ready) {
      x->ready = 1;  // the first frame is "ready"
      continue;
    }
    const char* id = strstr(frame.data, "\"id\":");
    if (!id) continue;
    long long n = strtoll(id + 5, NULL, 10);
    const int big = strstr(frame.data, "\"screenshot\"") != NULL;
    const char* result = big ? x->big_result : x->small_result;
    const size_t result_size = big ? x->big_size : strlen(x->small_result);
    int head_size;
    if (x->raw) {
      // In raw mode the frame starts with the connection's tag, and strtol stops at the space
      // after it. A call with id 7 from connection 3 gets a reply that starts "3 {"id":7," so that
      // fwd_host can route it back.
      long tag = strtol(frame.data, NULL, 10);
      head_size = snprintf(head, sizeof head, "%ld {\"id\":%lld,\"jsonrpc\":\"2.0\",\"result\":", tag, n);
    } else {
      head_size = snprintf(head, sizeof head, "{\"id\":%lld,\"result\":", n);
    }
    // The result's text ends with the closing brace of the reply.
    if (write_frame_parts(x->to_host, head, (size_t)head_size, result, result_size)) break;
  }
  return NULL;
}

static void make_results(Extension* x) {
  x->small_result = "{\"content\":[{\"type\":\"text\",\"text\":\"ok click\"}]}}";
  const char* open = "{\"content\":[{\"type\":\"text\",\"text\":\"";
  const char* close = "\"}]}}";
  // The big result has no terminating zero, so its length travels with it: 35 bytes before the
  // text and 5 after, 4,194,344 in all.
  x->big_size = strlen(open) + BIG_TEXT + strlen(close);
  x->big_result = malloc(x->big_size);
  memcpy(x->big_result, open, strlen(open));
  memset(x->big_result + strlen(open), 'x', BIG_TEXT);
  memcpy(x->big_result + strlen(open) + BIG_TEXT, close, strlen(close));
}

// ---------------------------------------------------------------------------------------------
// The client side.

typedef struct {
  pid_t pid;
  int to, from;
  Buffer in;
  // The first scanned bytes of in are known to hold no line feed.
  size_t scanned;
  double sent_at;
} Agent;

// Reads until a whole line is in a->in; its length with the line feed, 0 at the end of input.
static size_t read_line(Agent* a) {
  for (;;) {
    char* feed = memchr(a->in.data + a->scanned, '\n', a->in.size - a->scanned);
    if (feed) return (size_t)(feed - a->in.data) + 1;
    // Marked before the read, so a 4 MiB line arriving in pieces isn't searched from its start
    // each time.
    a->scanned = a->in.size;
    buffer_reserve(&a->in, a->in.size + 65536);
    ssize_t n = read(a->from, a->in.data + a->in.size, a->in.capacity - a->in.size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    a->in.size += (size_t)n;
  }
}

static void drop_line(Agent* a, size_t size) {
  memmove(a->in.data, a->in.data + size, a->in.size - size);
  a->in.size -= size;
  // What moved to the front may already hold a whole line, so it must be searched from the
  // beginning.
  a->scanned = 0;
}

static const char* call_line(char* line, size_t room, long id, int big) {
  snprintf(line, room,
           big ? "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"tools/call\",\"params\":{\"name\":\"screenshot\",\"arguments\":{\"tab\":\"t1\"}}}\n"
               : "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"tools/call\",\"params\":{\"name\":\"click\",\"arguments\":{\"tab\":\"t1\",\"uid\":\"e42\"}}}\n",
           id);
  return line;
}

// Takes the next line as the answer without comparing ids, so it fits just one request in flight
// per agent.
static void request(Agent* a, const char* line) {
  write_full(a->to, line, strlen(line));
  size_t size = read_line(a);
  if (!size) {
    fprintf(stderr, "the relay ended\n");
    exit(2);
  }
  drop_line(a, size);
}

static void start_agent(Agent* a, char** relay, int mcp) {
  // Zeroes make an empty Buffer, which buffer_reserve can grow from nothing.
  memset(a, 0, sizeof *a);
  a->pid = spawn_piped(relay, NULL, &a->to, &a->from, 0);
  if (mcp) {
    request(a, "{\"jsonrpc\":\"2.0\",\"id\":\"init\",\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-11-25\","
               "\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}\n");
    const char* initialized = "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n";
    // A notification has no answer; sending it through request would wait for a line that doesn't
    // come.
    write_full(a->to, initialized, strlen(initialized));
  }
}

static void stop_agent(Agent* a) {
  close(a->to);
  // Reads away what is left, so that a relay blocked on a full pipe can finish and waitpid
  // returns.
  while (read(a->from, a->in.data ? a->in.data : (char[1]){0}, a->in.data ? a->in.capacity : 1) > 0) {
  }
  close(a->from);
  waitpid(a->pid, NULL, 0);
}

typedef struct {
  pid_t pid;
  int to, from;
  // The serving thread holds a pointer to this, so a Host must stay where it is until stop_host
  // has joined the thread.
  Extension x;
  pthread_t thread;
} Host;

static void start_host(Host* h, char** argv, int raw) {
  memset(h, 0, sizeof *h);
  h->pid = spawn_piped(argv, NULL, &h->to, &h->from, 0);
  h->x.from_host = h->from;
  h->x.to_host = h->to;
  h->x.raw = raw;
  // Must come before the thread starts, as the thread reads the results without any lock.
  make_results(&h->x);
  pthread_create(&h->thread, NULL, serve_extension, &h->x);
  while (!h->x.ready) usleep(200);
}

// Chrome going away: the host's input ends, and the stand-in ends with the host's output.
static void stop_host(Host* h) {
  // The pipes are close-on-exec, so no relay holds a copy of this end and closing it does end the
  // host's input. The join comes before the close of from because the thread is still reading
  // there.
  close(h->to);
  pthread_join(h->thread, NULL);
  close(h->from);
  waitpid(h->pid, NULL, 0);
}

static int calls(int raw, int iterations, int big_iterations, char** host_argv, char** relay_argv) {
  Host host;
  start_host(&host, host_argv, raw);
  Agent agent;
  start_agent(&agent, relay_argv, !raw);
  char line[512];
  // For 1000 iterations this is 110 calls that go untimed, 1110 in all; they let connections,
  // buffers and caches settle.
  const int warmup = iterations / 10 + 10;
  double* samples = calloc((size_t)iterations, sizeof *samples);
  long id = 1;
  for (int i = 0; i < warmup + iterations; ++i) {
    const double started = now_us();
    request(&agent, call_line(line, sizeof line, id++, 0));
    if (i >= warmup) samples[i - warmup] = now_us() - started;
  }
  request(&agent, call_line(line, sizeof line, id++, 1));  // warm-up
  double* big = calloc((size_t)big_iterations, sizeof *big);
  // Both counters are read after the big warm-up call, so what that first call costs the host
  // stays out of the figures.
  const unsigned long faults_before = process_minor_faults(host.pid);
  const double cpu_before = process_cpu_seconds(host.pid);
  for (int i = 0; i < big_iterations; ++i) {
    const double started = now_us();
    request(&agent, call_line(line, sizeof line, id++, 1));
    big[i] = (now_us() - started) / 1000;
  }
  // The kernel counts this time in clock ticks, often 10 ms each, too coarse for one call; hence
  // the difference over all big calls, divided by their number below. At 100 ticks a second, 5
  // ticks over 10 calls give 5 ms a call.
  const double host_cpu = process_cpu_seconds(host.pid) - cpu_before;
  const unsigned long faults = process_minor_faults(host.pid) - faults_before;
  printf("{\"p50_us\":%.2f,\"p99_us\":%.2f,\"big_ms\":%.3f,\"big_host_faults\":%.0f,\"big_host_cpu_ms\":%.3f}\n",
         quantile(samples, (size_t)iterations, 0.5), quantile(samples, (size_t)iterations, 0.99),
         quantile(big, (size_t)big_iterations, 0.5), (double)faults / big_iterations, host_cpu * 1000 / big_iterations);
  stop_agent(&agent);
  stop_host(&host);
  return 0;
}

static int many(int raw, int agents, double seconds, char** host_argv, char** relay_argv) {
  Host host;
  start_host(&host, host_argv, raw);
  Agent* all = calloc((size_t)agents, sizeof *all);
  for (int i = 0; i < agents; ++i) start_agent(&all[i], relay_argv, !raw);
  int ep = epoll_create1(EPOLL_CLOEXEC);
  char line[512];
  long id = 1;
  for (int i = 0; i < agents; ++i) {
    struct epoll_event ev = {.events = EPOLLIN, .data.u32 = (uint32_t)i};
    epoll_ctl(ep, EPOLL_CTL_ADD, all[i].from, &ev);
    write_full(all[i].to, call_line(line, sizeof line, id++, 0), strlen(line));
  }
  long done = 0;
  double started = 0;
  // The first 0.3 seconds (300,000 microseconds) are warm-up.
  const double warm_until = now_us() + 300e3;
  double cpu_before = 0;
  for (;;) {
    struct epoll_event ready[64];
    // The timeout wakes the loop at least once a second, so the clock is checked even when no
    // reply comes.
    int n = epoll_wait(ep, ready, 64, 1000);
    const double now = now_us();
    // A started of 0 means still warming up. The count and the processor time restart together
    // here, so both figures cover the same stretch of time.
    if (!started && now >= warm_until) {
      started = now;
      done = 0;
      cpu_before = process_cpu_seconds(host.pid);
    }
    if (started && now - started >= seconds * 1e6) break;
    for (int e = 0; e < n; ++e) {
      Agent* a = &all[ready[e].data.u32];
      buffer_reserve(&a->in, a->in.size + 65536);
      ssize_t got = read(a->from, a->in.data + a->in.size, a->in.capacity - a->in.size);
      if (got <= 0) die("relay output");
      a->in.size += (size_t)got;
      char* feed;
      // Each finished line is dropped and answered with a new call, which keeps one call in flight
      // per agent; a partial line stays for the next event.
      while ((feed = memchr(a->in.data, '\n', a->in.size))) {
        drop_line(a, (size_t)(feed - a->in.data) + 1);
        ++done;
        write_full(a->to, call_line(line, sizeof line, id++, 0), strlen(line));
      }
    }
  }
  const double elapsed = (now_us() - started) / 1e6;
  const double host_cpu = process_cpu_seconds(host.pid) - cpu_before;
  // Processor seconds per elapsed second: 3 seconds of processor time over 2 seconds is 1.50
  // cores.
  printf("{\"agents\":%d,\"calls_per_s\":%.0f,\"host_cores\":%.2f}\n", agents, done / elapsed, host_cpu / elapsed);
  fflush(stdout);
  // All inputs are closed before any relay is waited for, so the relays wind down side by side.
  // The host goes last, as they still need it to end their connections.
  for (int i = 0; i < agents; ++i) {
    close(all[i].to);
  }
  for (int i = 0; i < agents; ++i) {
    while (read(all[i].from, line, sizeof line) > 0) {
    }
    waitpid(all[i].pid, NULL, 0);
  }
  stop_host(&host);
  return 0;
}

int main(int argc, char** argv) {
  // A write to a reader that has gone then fails with an error instead of killing the process,
  // which lets write_frame_parts return -1. Spawned programs inherit this setting.
  signal(SIGPIPE, SIG_IGN);
  if (argc == 3 && !strcmp(argv[1], "fwd-host")) return fwd_host(atoi(argv[2]));
  if (argc == 3 && !strcmp(argv[1], "fwd-relay")) return fwd_relay(atoi(argv[2]));
  if (argc > 6 && (!strcmp(argv[1], "calls") || !strcmp(argv[1], "many"))) {
    const int raw = !strcmp(argv[2], "raw");
    char** host_argv = argv + 5;
    char** relay_argv = NULL;
    // Splits argv in place: the NULL put over "--" ends the host's arguments, and argv's own final
    // NULL ends the relay's. Both parts can then be passed to spawn_piped as they are.
    for (char** p = host_argv; *p; ++p)
      if (!strcmp(*p, "--")) {
        *p = NULL;
        relay_argv = p + 1;
      }
    if (!relay_argv) return 2;
    if (!strcmp(argv[1], "calls")) return calls(raw, atoi(argv[3]), atoi(argv[4]), host_argv, relay_argv);
    return many(raw, atoi(argv[3]), atof(argv[4]), host_argv, relay_argv);
  }
  fprintf(stderr, "usage: see the head of bench/c/hops.c\n");
  return 2;
}
