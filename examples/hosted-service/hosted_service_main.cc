// A local stand-in of the hosted service for the demo: the token exchange at "/auth/jwt-tokens"
// issues tokens signed by a key made at start, "/jwks.json" serves its key set. Prints its URL as
// its first line of standard output and serves until it is stopped. Never use it for anything but
// trying the programs out: it hands a token to whoever asks.

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "auth/hosted_service.h"

int main() {
  // Stops with whoever started it: a test that dies must not leave it running.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() == 1) return 1;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server thread inherits the mask

  tamso::auth::testing::HostedService service;
  std::printf("%s\n", service.url().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
