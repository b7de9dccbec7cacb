// The floor of a synchronisation: each path fetched with one blocking
// connect, write and read-to-the-end, and compared with its previous body by
// one memcmp. bench/scale-tray measures the tray's worker against it.
//   plain-fetch PORT TOKEN ROUNDS PATH...
// Prints the CPU time per round (all paths) in milliseconds and the bytes of
// the last round.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  char* data;
  size_t size;
} Buffer;

static double cpu_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int fetch(int port, const char* token, const char* path, Buffer* out) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    close(fd);
    return -1;
  }
  char request[1024];
  int length = snprintf(request, sizeof request,
                        "GET /%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-QX7-Auth: %s\r\n"
                        "Connection: close\r\n\r\n",
                        path, port, token);
  if (write(fd, request, (size_t)length) != length) {
    close(fd);
    return -1;
  }
  size_t capacity = out->size > 0 ? out->size : 1 << 16;
  char* data = malloc(capacity);
  size_t size = 0;
  for (;;) {
    if (size == capacity) data = realloc(data, capacity *= 2);
    ssize_t n = read(fd, data + size, capacity - size);
    if (n <= 0) break;
    size += (size_t)n;
  }
  close(fd);
  out->data = data;
  out->size = size;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: plain-fetch PORT TOKEN ROUNDS PATH...\n");
    return 2;
  }
  const int port = atoi(argv[1]);
  const char* token = argv[2];
  const int rounds = atoi(argv[3]);
  const int paths = argc - 4;
  Buffer* last = calloc((size_t)paths, sizeof(Buffer));
  size_t bytes = 0;
  int same = 0;
  const double start = cpu_ms();
  for (int round = 0; round < rounds; ++round) {
    bytes = 0;
    for (int p = 0; p < paths; ++p) {
      Buffer next = {NULL, last[p].size};
      if (fetch(port, token, argv[4 + p], &next) != 0) return 1;
      if (next.size == last[p].size && memcmp(next.data, last[p].data, next.size) == 0) ++same;
      free(last[p].data);
      last[p] = next;
      bytes += next.size;
    }
  }
  const double per_round = (cpu_ms() - start) / rounds;
  printf("%.3f %zu %d\n", per_round, bytes, same);
  return 0;
}
