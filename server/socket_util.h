#pragma once

#include <cstddef>
#include <string>

// httplib hands handlers no socket, so the server's accepted connections are found among the
// process's open descriptors by their addresses. httplib still owns and closes the descriptors.

// Shuts down (both ways) the connection with these addresses; the client sees it closed with no
// answer. False when no such connection is open.
bool shutdownConnection(const std::string& localAddr, int localPort, const std::string& remoteAddr, int remotePort);

// Stops reading on every accepted connection to localPort: idle kept-alive connections end at
// once instead of waiting out their time-out, while answers being written still go out.
void shutdownReadsOnPort(int localPort);

// Ends the connection with these addresses after what has been written to it: the writing half
// is shut (the client reads the answer and then the end), up to `drainUpTo` bytes that the client
// still sends are read and dropped, and the descriptor is swapped for /dev/null (which httplib
// then reads as the end of the connection and closes). Closing with unread bytes would reset the
// connection, and a client still writing its body would get the reset instead of the answer; the
// drain stops early at the client's end, or when nothing comes for a second. False when no such
// connection is open.
bool endConnection(const std::string& localAddr, int localPort, const std::string& remoteAddr, int remotePort,
                   std::size_t drainUpTo = 0);

// Writes `answer` (a whole HTTP answer) to the connection with these addresses and ends it as
// endConnection does, without draining: for a request that httplib is still reading, whose
// reads then find the connection's end. False when no such connection is open.
bool answerAndEndConnection(const std::string& localAddr, int localPort, const std::string& remoteAddr, int remotePort,
                            const std::string& answer);
