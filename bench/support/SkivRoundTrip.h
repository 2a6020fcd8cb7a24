// What the remote debug server's benchmarks share: request frames, one blocking round trip, and
// the race of a 4-byte memory read against the same bytes through a bare TCP echo.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace benchnet {

// A length-prefixed frame: the words little-endian, then the tail.
std::vector<uint8_t> skivFrame(std::initializer_list<uint32_t> words, const std::string& tail = "");
// Sends the request and returns the reply's body.
std::vector<uint8_t> skivRoundTrip(int fd, const std::vector<uint8_t>& request);

// On a connection already bound to a target whose memory reads 1, 2, 3, 4 at 0: agrees the
// protocol version, checks one read, then times `roundTrips` reads against as many echoes of the
// request through a connection to echoPort, best of the iterations. Counters skiv_us, echo_us and
// ratio; closes the echo connection, not skivFd.
void raceMemReadAgainstEcho(benchmark::State& state, int skivFd, int echoPort, int roundTrips);

}  // namespace benchnet
