// print-catcher OUT PORTFILE: stands in for a network printer on 127.0.0.1. It listens on a free
// port (written to PORTFILE), appends every byte that a connection sends to OUT, and adds a line
// "job BYTES" to OUT.jobs each time a connection ends. Used by the private print queue of the
// tests and of the sample run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: print-catcher OUT PORTFILE\n");
    return 2;
  }
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("print-catcher");
    return 1;
  }
  {
    std::string tmp = std::string(argv[2]) + ".tmp";
    std::ofstream(tmp) << ntohs(addr.sin_port) << "\n";
    std::rename(tmp.c_str(), argv[2]);
  }
  for (;;) {
    int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) continue;
    std::FILE* out = std::fopen(argv[1], "ab");
    char buffer[65536];
    ssize_t n;
    long bytes = 0;
    while ((n = ::read(c, buffer, sizeof buffer)) > 0) {
      std::fwrite(buffer, 1, static_cast<std::size_t>(n), out);
      std::fflush(out);
      bytes += n;
    }
    std::fclose(out);
    ::close(c);
    std::ofstream(std::string(argv[1]) + ".jobs", std::ios::app) << "job " << bytes << "\n";
  }
}
