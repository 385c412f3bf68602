// The test signaling service as a program, for scripts (browser viewers):
// prints "port=<port>", "url=<url>" and "ca=<CA file>", then takes commands
// on standard input, one a line: silent, talk, close, drop, refuse, accept,
// quit. Ends at quit or at the end of its input.
#include <cstdio>
#include <iostream>
#include <string>

#include "signaling_service.h"
#include "test/temp_folder.h"

int main() {
  corvel::test::TempFolder dir;
  corvel::e2e::SignalingService service(dir.path());
  std::printf("port=%u\nurl=%s\nca=%s\n", static_cast<unsigned>(service.port()), service.url().c_str(),
              service.ca_file().c_str());
  std::fflush(stdout);
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "silent")
      service.go_silent(true);
    else if (command == "talk")
      service.go_silent(false);
    else if (command == "close")
      service.close_host();
    else if (command == "drop")
      service.drop_host();
    else if (command == "refuse")
      service.refuse_handshakes(true);
    else if (command == "accept")
      service.refuse_handshakes(false);
    else if (command == "quit")
      break;
  }
  return 0;
}
