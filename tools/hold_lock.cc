// hold-lock FILE: holds the lock that a run of QUARN takes on FILE (a board's quarnu.rep.lock, an
// archive's lock), as another run would: an exclusive open file description lock on the whole
// file and an exclusive whole-file lock (flock) on it too, made where it is missing. It says "held" on standard output
// once it has the lock, and lets go when its standard input ends. Used by the tests written in shell.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold-lock FILE\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
    if (errno != EINTR) {
      std::perror("fcntl");
      return 1;
    }
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      std::perror("flock");
      return 1;
    }
  }
  std::printf("held\n");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0 || errno == EINTR) {
  }
  return 0;
}
