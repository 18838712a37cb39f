// A stand-in for the browser executable: the launcher starts it with the debugging pipe on
// fds 3 (commands) and 4 (replies and events). It plays one page target, and on kPlayMethod
// writes the script file's bytes as they are; a script that ends inside a frame ends the browser
// there, as a browser killed in the middle of a message would.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "fake_cdp_peer.h"

int main() {
  // The extra copy of the command pipe's write end that keeps a real browser running after the
  // tool: without it the stand-in sees end-of-file when the tool lets go.
  ::close(5);
  vl::test::fake::FakeCdpPeer peer(3, 4);
  peer.onPlay = [](vl::test::fake::FakeCdpPeer& p) {
    const char* path = std::getenv(vl::test::fake::kScriptVariable);
    if (path == nullptr) return;
    std::ifstream in(path, std::ios::binary);
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool cut = !script.empty() && script.back() != '\0';
    p.write(std::move(script), cut);
  };
  peer.run();
  return 0;
}
