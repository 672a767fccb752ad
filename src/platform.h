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

// The end of a line in a text file on this system.
#ifdef _WIN32
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif

// Calls that can fail return 0 or the system's error code; system_error_text words it.
// A write that a stop request cut short returns WRITE_INTERRUPTED instead.
inline constexpr int WRITE_INTERRUPTED = -1;

// Notes an interrupt (and, where the system has them, termination and hang-up) instead of
// dying, keeps a closed standard output from killing the process, and puts the null device
// where a standard stream is closed, so no file or socket takes its place. stdout_open says
// whether standard output was open.
int platform_start(bool& stdout_open);

// An IPv4 UDP socket bound to ip:port, with no options set.
int udp_bind(const char* ip, std::uint16_t port, socket_handle& sock);

// An IPv4 UDP socket for sending, bound to nothing.
int udp_open(socket_handle& sock);

// Sends one datagram to ip:port.
int udp_send(socket_handle sock, const char* ip, std::uint16_t port, const unsigned char* data,
             std::size_t size);

// Waits at most timeout_ms for a datagram; an interrupt ends the wait early, not readable.
int wait_readable(socket_handle sock, int timeout_ms, bool& readable);

// Takes one datagram without blocking; received is false when none was waiting after all.
// datagram_size is its whole length, or more than capacity when it did not fit, so an
// over-long datagram is never mistaken for a cut one of the right size.
int udp_receive(socket_handle sock, unsigned char* buffer, std::size_t capacity, bool& received,
                std::size_t& datagram_size);

// How many datagrams the system discarded because the socket's queue was full; known is false
// where the system does not say.
int udp_discarded(socket_handle sock, bool& known, std::uint64_t& count);

// Whether an interrupt, termination request or hang-up has arrived.
bool stop_requested();

// Called once the log is closed and everything is said: where the system ends the process as
// soon as its stop handler returns (a closed Windows console), that handler waits for this.
void report_stopped();

std::string system_error_text(int code);

// Whether a bind failed because another program holds the address.
bool address_in_use(int code);

// --- what the user sees ----------------------------------------------------------------------

// How to name a file the program makes in messages: its full path on Windows, where a program
// started from Explorer runs in a folder the user may not think of; the name as given elsewhere.
std::string file_display_name(const char* name);

// Why the file at path could not be created or written, in words a user can act on.
std::string file_error_text(int code, const char* path);

// One line (UTF-8, no line end) on standard error, shown right in any language of the system.
void write_error_line(const std::string& text);

// Says what the program is doing where the system shows it (the console window's title on
// Windows); platform_finish puts the old title back.
void show_activity(const std::string& text);

// The very last call: puts back what show_activity changed and, when the program has a console
// window of its own (started from Explorer), waits for Enter so its last words can be read.
void platform_finish();

std::uint32_t process_id();

// Sleeps this long, to within a millisecond or two: a plain sleep on Windows wakes only on the
// system's ~15.6 ms tick, which would make a steady 50 per second uneven.
void precise_sleep(std::chrono::nanoseconds duration);

// --- files and standard output -------------------------------------------------------------

// Which file an open handle or a name refers to: equal identities are the same file.
struct file_identity {
    std::uint64_t device = 0, file = 0;
    bool operator==(const file_identity&) const = default;
};

// Creates the file or empties it, for writing. On Windows others may read it while it is open,
// but not write, delete or rename it.
int file_create(const char* path, os_file& file);

// Writes all of data at offset in the file. On failure, written says how much got there.
int file_write_at(os_file file, std::uint64_t offset, const char* data, std::size_t size,
                  std::size_t& written);

// Cuts the file to size bytes.
int file_truncate(os_file file, std::uint64_t size);

int file_close(os_file file);

int file_identity_of(os_file file, file_identity& identity);

// The identity of what the name refers to now; exists is false when nothing does.
int path_identity(const char* path, bool& exists, file_identity& identity);

// Writes all of data to standard output, which needs no flush after it.
int write_standard_output(const char* data, std::size_t size);

// --- for tests ------------------------------------------------------------------------------

// Every write to a file or to standard output goes through one system write, which may write
// less than asked. A test puts its own in place to fail as a disk or a pipe can (nullptr puts
// the system's back). at_offset is false for standard output.
using write_call = int (*)(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                           std::size_t size, std::size_t& written);
void replace_write_call(write_call call);

// The system's own write call.
int system_write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                 std::size_t size, std::size_t& written);

// The system's codes for a call that a signal or a stop request cut short, and for an I/O error.
extern const int INTERRUPTED_CALL;
extern const int IO_ERROR;

// What the stop handler does, and undoes for the next test.
void set_stop_requested(bool requested);

// Standard output, as the write call sees it.
os_file standard_output();
