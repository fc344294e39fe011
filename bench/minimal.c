/* The floor for start-up cost: the system calls that secret-askpass makes to
 * answer, with nothing converted and nothing checked but the write's result,
 * which a fortified C library insists on.  Not for use. */
#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void) {
  static char path[4096];
  static char secret[65536];
  setlocale(LC_CTYPE, "");
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 32);
  if (length < 0) return 2;
  char* slash = strrchr(path, '/');
  strcpy(slash + 1, "ssh_askpass.secret");
  struct stat status;
  if (stat(path, &status) != 0) return 1;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  ssize_t got = read(fd, secret, sizeof secret);
  return write(1, secret, got > 0 ? (size_t)got : 0) < 0 ? 2 : 0;
}
