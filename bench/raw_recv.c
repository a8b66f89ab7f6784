/* The floor for a fetch: a bare recv loop that keeps the bytes of one answer
 * in one buffer. Sends a minimal GET and reads until the server closes.
 * Usage: raw_recv PORT PATH BUFFER_MIB huge|plain
 * "huge" asks for transparent huge pages on the 2 MiB aligned buffer;
 * "plain" leaves it in 4 KiB pages. Exit 0 when anything was read. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#define HUGE_PAGE ((size_t)2 << 20)

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const size_t size = (size_t)strtoull(argv[3], NULL, 10) << 20;
  const int huge = strcmp(argv[4], "huge") == 0;
  char* area = mmap(NULL, size + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return 3;
  char* buf = (char*)(((uintptr_t)area + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
  madvise(buf, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)atoi(argv[1]));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) return 4;
  char request[256];
  const int n = snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", argv[2]);
  if (send(fd, request, (size_t)n, 0) != n) return 5;

  size_t got = 0;
  for (;;) {
    if (got == size) return 6;
    const ssize_t r = recv(fd, buf + got, size - got, 0);
    if (r < 0) return 7;
    if (r == 0) break;
    got += (size_t)r;
  }
  close(fd);
  return got > 0 ? 0 : 8;
}
