// Every call into the operating system: the UDP socket, the wait, the console interrupt, standard
// output and the log file. One implementation file per platform, chosen by the build.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A socket as the system names it: a file descriptor on POSIX, a SOCKET on Windows.
using socket_handle = std::uintptr_t;
// An open file likewise: a file descriptor, or a HANDLE.
using os_file = std::uintptr_t;

// The end of a line in a text file, and on standard output and error, on this system.
#ifdef _WIN32
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif

#include "error_codes.h"

// Calls that can fail return 0, the system's error code or one of tolvex's own (error_codes.h);
// error_text words either.

// Notes an interrupt (and, where the system has them, termination and hang-up) instead of
// dying, keeps a closed standard output from killing the process, and puts the null device
// where a standard stream is closed, so no file or socket takes its place. stdout_open says
// whether standard output was open.
int platform_start(bool& stdout_open);

// An IPv4 UDP socket bound to ip:port, with no options set.
int udp_bind(const char* ip, std::uint16_t port, socket_handle& sock);

// Takes one datagram without blocking; received is false when none was waiting after all.
// datagram_size is its whole length, or more than capacity when it did not fit, so an
// over-long datagram is never mistaken for a cut one of the right size.
int udp_receive(socket_handle sock, unsigned char* buffer, std::size_t capacity, bool& received,
                std::size_t& datagram_size);

// The most bytes of datagrams the socket's queue holds, as the system counts them (never fewer
// than it delivers).
int udp_queue_bytes(socket_handle sock, std::size_t& bytes);

// Releases the socket and its port.
void udp_close(socket_handle sock);

// How many datagrams the system discarded because the socket's queue was full; known is false
// where the system does not say.
int udp_discarded(socket_handle sock, bool& known, std::uint64_t& count);

// Whether an interrupt, termination request or hang-up has arrived.
bool stop_requested();

// Whether a second one has: the user insists, and nothing may hold the end any longer.
bool stop_insisted();

// Called once the log is closed and everything is said: where the system ends the process as
// soon as its stop handler returns (a closed Windows console), that handler waits for this.
void report_stopped();

// The system's words for one of its codes.
std::string system_error_text(int code);

// Whether a bind failed because another program holds the address.
bool address_in_use(int code);

// --- what the user sees ----------------------------------------------------------------------

// How to name a file the program makes in messages: its full path on Windows, where a program
// started from Explorer runs in a folder the user may not think of; the name as given elsewhere.
std::string file_display_name(const char* name);

// Why the file at path could not be created or written, in words a user can act on.
std::string file_error_text(int code, const char* path);

// --- the standard streams ---------------------------------------------------------------
// Status lines go to standard output, messages to standard error. How long a line may wait
// for a stream that cannot take it is policy, written once over the two calls below.

enum standard_stream { STATUS_STREAM = 0, ERROR_STREAM = 1 };

// Finds out what the standard streams are and how to write to each without waiting for its
// reader, never changing a description other programs share. tolvex calls it once at start.
int streams_open();

// Whether the stream is a terminal (a console on Windows), where only the newest line matters.
bool stream_is_terminal(standard_stream stream);

// Writes what the stream takes now, without waiting for its reader: written is short where the
// rest would have to wait. An error is the system's; a terminal that went away is
// OUTPUT_GONE.
int stream_write(standard_stream stream, const char* data, std::size_t size, std::size_t& written);

// The failure of a write that stream_write handed on and that ended since (Windows' writer
// threads); 0 where every write says at once.
int stream_late_error(standard_stream stream);

// Whether what stream_write handed on is still being written (Windows' writer threads); false
// where a write is done when it returns.
bool stream_busy(standard_stream stream);

// The bytes that show text as one line on the stream, its line end included; on a console
// narrower than the line, broken between words rather than where the window ends.
std::string stream_line(standard_stream stream, std::string_view text);

// What a wait watches, and what it found ready: a datagram on the socket, room on a stream.
struct wait_set {
    bool datagram = false;
    bool stream[2] = {false, false};
};

// Waits until something watched is ready, timeout_ms pass (a negative timeout: no limit) or a
// stop comes (ready is then empty).
int wait_for(socket_handle sock, wait_set watched, int timeout_ms, wait_set& ready);

// Says what the program is doing where the system shows it (the console window's title on
// Windows); platform_finish puts the old title back.
void show_activity(const std::string& text);

// The very last call: puts back what show_activity changed and, when the program has a console
// window of its own (started from Explorer), waits for Enter so its last words can be read.
void platform_finish();

std::uint32_t process_id();

// --- files and standard output -------------------------------------------------------------

// Which file an open handle or a name refers to: equal identities are the same file.
struct file_identity {
    std::uint64_t device = 0, file = 0;
    bool operator==(const file_identity&) const = default;
};

// What the system says of an open file: which file it is, how long, and how many names lead
// to it (none once it is removed).
struct file_status {
    file_identity identity;
    std::uint64_t size = 0, links = 0;
};

// Creates the file or empties it, for writing (and reading back), and holds it for this process
// alone: a second writer gets FILE_LOCKED and leaves it as it is. A name that leads to no regular
// file (nor folder) is refused with FILE_NOT_REGULAR before it is opened. On Windows others may
// read it while it is open, but not write, delete or rename it.
int file_create(const char* path, os_file& file);

// Reads up to size bytes at offset; got says how many there were.
int file_read_at(os_file file, std::uint64_t offset, char* data, std::size_t size,
                 std::size_t& got);

// Writes all of data at offset in the file. On failure, written says how much got there.
int file_write_at(os_file file, std::uint64_t offset, const char* data, std::size_t size,
                  std::size_t& written);

// Cuts the file to size bytes.
int file_truncate(os_file file, std::uint64_t size);

int file_close(os_file file);

int file_status_of(os_file file, file_status& status);

// The identity of what the name refers to now; exists is false when nothing does.
int path_identity(const char* path, bool& exists, file_identity& identity);
