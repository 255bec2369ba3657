#pragma once
// The few socket calls the test stand-ins make themselves, on POSIX sockets or on Winsock
// (whose sockets are handles, small enough here to keep in an int; httplib, which every
// user of this header includes, has started Winsock already).
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>
#include <utility>

namespace pm::test {

#ifdef _WIN32
using socklen_t = int;
inline void close_socket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
inline void make_nonblocking(int fd) {
  u_long on = 1;
  ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on);
}
inline int accept_one(int fd) {
  const SOCKET accepted = ::accept(static_cast<SOCKET>(fd), nullptr, nullptr);
  return accepted == INVALID_SOCKET ? -1 : static_cast<int>(accepted);
}
#else
using socklen_t = ::socklen_t;
inline void close_socket(int fd) { ::close(fd); }
inline void make_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
inline int accept_one(int fd) { return ::accept(fd, nullptr, nullptr); }
#endif

// A listening loopback socket on a port of the system's choice, and that port.
inline std::pair<int, int> listen_on_loopback(const char* what) {
  const int fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(what);
  }
  return {fd, ntohs(address.sin_port)};
}

}  // namespace pm::test
