// A stand-in for a tmux server, for the tests of the login finder: a
// process named as tmux's server names itself, holding the connections
// it accepted from client processes, each on a terminal of the test's
// own.  Apart from the session API's header, whose address families
// clash with the host's socket headers.
#ifndef ROVANDEL_TESTS_PANES_H
#define ROVANDEL_TESTS_PANES_H

#include <functional>
#include <string>
#include <vector>

// Starts the server and one client for each terminal (a pseudo-terminal's
// slave descriptor: the client's controlling terminal), then runs query
// in a child of the server, as in one of its panes, without a terminal.
// Returns what query returned; everything started is gone afterwards.
std::string RunInPane(const std::vector<int> &clientTerminals,
                      const std::function<std::string()> &query);

#endif
