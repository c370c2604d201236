// The script engine tests' loopback server, built into this test program too.
#include "script_engine/canned_server_fixture.cc"  // NOLINT(bugprone-suspicious-include)
