#include "output.h"
#include "platform_shared.h"

#ifdef TOLVEX_TESTING
#include "testing.h"
#endif
#include "text_wrap.h"

#include "socket_system.h" // Winsock 2, before windows.h

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <utility>

namespace {

// How long a console close, log-off or shut-down waits for the log to be closed. Windows ends
// the process about 5 seconds after a close event regardless.
constexpr DWORD CLOSE_GRACE_MS = 4500;

std::atomic<int> stop_events{0};         // the second one means "now"
std::atomic<bool> closing{false};        // the console is going: nothing may wait for Enter
std::atomic<bool> holding_window{false}; // waiting for Enter at the very end
HANDLE finished_event = nullptr;         // set once the log is closed
HANDLE stopped_event = nullptr;          // set by the first stop
HANDLE insisted_event = nullptr;         // set by a second stop
std::wstring old_title;                  // put back at the end
bool title_changed = false;

// Runs on a thread of its own that Windows starts for each console event.
BOOL WINAPI on_console_event(DWORD event) {
    // A second Ctrl+C while the window waits for Enter closes it at once (Windows' own handler).
    if (holding_window && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) return FALSE;
    if (stop_events < 2) {
        ++stop_events;
        HANDLE event = stop_events == 1 ? stopped_event : insisted_event;
        if (event != nullptr) SetEvent(event);
    }
    bool going =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (going) closing = true;
    // Returning from these ends the process at once, so hold it until the log is safe.
    if (going) WaitForSingleObject(finished_event, CLOSE_GRACE_MS);
    return TRUE;
}

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

std::wstring wide(std::string_view utf8) {
    std::wstring text(utf8.size(), L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                     text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::string utf8(std::wstring_view text) {
    std::string bytes(text.size() * 3, '\0');
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return bytes;
}

bool is_console(HANDLE handle) {
    DWORD mode;
    return valid(handle) && GetConsoleMode(handle, &mode);
}

// Each standard stream is written by a thread of its own. A console write cannot be polled, and
// it blocks for as long as the user holds the window (a QuickEdit selection, a click); on the
// main thread that would stop the receiving, and the system would discard datagrams unseen.
// stream_write hands a line to the thread only while it is idle; its idle event is what
// wait_for watches, so a held line goes out as soon as the stream takes output again.
struct stream_writer {
    bool opened = false;
    HANDLE output = nullptr;
    bool console = false;
    HANDLE thread = nullptr;
    HANDLE idle = nullptr; // set while the thread has nothing to write
    HANDLE work = nullptr; // set when a line is handed over
    std::string line;      // the thread's while it is not idle
    int error = 0;         // the last write's failure, told on the next call
};
stream_writer writers[2];

DWORD WINAPI write_lines(void* context) {
    auto& writer = *static_cast<stream_writer*>(context);
    for (;;) {
        WaitForSingleObject(writer.work, INFINITE);
        int error = 0;
        if (writer.console) { // wide text: right in any console code page
            std::wstring text = wide(writer.line);
            DWORD written = 0;
            if (!WriteConsoleW(writer.output, text.data(), static_cast<DWORD>(text.size()),
                               &written, nullptr))
                error = static_cast<int>(GetLastError());
        } else { // a file or a pipe: UTF-8
            std::size_t written = 0;
            error = write_all(reinterpret_cast<os_file>(writer.output), false, 0,
                              writer.line.data(), writer.line.size(), written);
        }
        writer.error = error;
        SetEvent(writer.idle); // also makes the error and the line the main thread's again
    }
}

void open_writer(standard_stream stream) {
    stream_writer& writer = writers[stream];
    writer.opened = true;
    writer.output = GetStdHandle(stream == STATUS_STREAM ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    writer.console = is_console(writer.output);
}

} // namespace

int platform_start(bool& stdout_open) {
    // Sockets are no descriptors here, so nothing can take standard output's place.
    stdout_open = valid(GetStdHandle(STD_OUTPUT_HANDLE));
    WSADATA version;
    if (int error = WSAStartup(MAKEWORD(2, 2), &version)) return error;
    finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stopped_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    insisted_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (finished_event == nullptr || stopped_event == nullptr || insisted_event == nullptr)
        return static_cast<int>(GetLastError());
    if (!SetConsoleCtrlHandler(on_console_event, TRUE)) return static_cast<int>(GetLastError());
    return 0;
}

int streams_open() {
    for (standard_stream stream : {STATUS_STREAM, ERROR_STREAM}) open_writer(stream);
    return 0;
}

bool stream_is_terminal(standard_stream stream) {
    if (!writers[stream].opened) open_writer(stream);
    return writers[stream].console;
}

int stream_write(standard_stream stream, const char* data, std::size_t size, std::size_t& written) {
    stream_writer& writer = writers[stream];
    written = 0;
    if (!writer.opened) open_writer(stream);
    if (!valid(writer.output)) return ERROR_INVALID_HANDLE;
    if (writer.thread == nullptr) {
        writer.idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        writer.work = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (writer.idle == nullptr || writer.work == nullptr)
            return static_cast<int>(GetLastError());
        writer.thread = CreateThread(nullptr, 64 * 1024, write_lines, &writer, 0, nullptr);
        if (writer.thread == nullptr) return static_cast<int>(GetLastError());
    }
    if (WaitForSingleObject(writer.idle, 0) != WAIT_OBJECT_0) return 0; // still writing
    if (int error = std::exchange(writer.error, 0)) return error;
    writer.line.assign(data, size);
    ResetEvent(writer.idle);
    SetEvent(writer.work);
    written = size;
    return 0;
}

int stream_late_error(standard_stream stream) {
    stream_writer& writer = writers[stream];
    if (writer.idle == nullptr || WaitForSingleObject(writer.idle, 0) != WAIT_OBJECT_0) return 0;
    return std::exchange(writer.error, 0);
}

bool stream_busy(standard_stream stream) {
    const stream_writer& writer = writers[stream];
    return writer.idle != nullptr && WaitForSingleObject(writer.idle, 0) != WAIT_OBJECT_0;
}

std::string stream_line(standard_stream stream, std::string_view text) {
    CONSOLE_SCREEN_BUFFER_INFO console;
    if (!stream_is_terminal(stream) ||
        !GetConsoleScreenBufferInfo(writers[stream].output, &console))
        return std::string(text) + "\r\n";
    // Broken between words, not where the window happens to end; one column to spare, as a line
    // that fills the last column makes the console add a blank one.
    int width = console.srWindow.Right - console.srWindow.Left + 1;
    std::string wrapped =
        wrap_words(std::string(text), width > 1 ? static_cast<std::size_t>(width - 1) : 0);
    std::string line;
    for (char c : wrapped) line += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return line + "\r\n";
}

namespace {

// The socket's readiness as an event, so one wait covers it, the writers and a stop.
HANDLE socket_event = nullptr;
SOCKET event_socket = INVALID_SOCKET;

} // namespace

void forget_socket_events(SOCKET sock) {
    if (sock == event_socket) event_socket = INVALID_SOCKET;
}

int wait_for(socket_handle sock, wait_set watched, int timeout_ms, wait_set& ready) {
    ready = {};
    HANDLE handles[4];
    DWORD count = 0;
    if (watched.datagram) {
        if (socket_event == nullptr && (socket_event = WSACreateEvent()) == WSA_INVALID_EVENT) {
            socket_event = nullptr;
            return WSAGetLastError();
        }
        // Also makes the socket non-blocking: the receive then never waits.
        if (event_socket != static_cast<SOCKET>(sock)) {
            if (WSAEventSelect(static_cast<SOCKET>(sock), socket_event, FD_READ) != 0)
                return WSAGetLastError();
            event_socket = static_cast<SOCKET>(sock);
        }
        handles[count++] = socket_event;
    }
    for (standard_stream stream : {STATUS_STREAM, ERROR_STREAM}) {
        if (!watched.stream[stream]) continue;
        if (writers[stream].idle == nullptr)
            ready.stream[stream] = true; // nothing was ever handed to it
        else
            handles[count++] = writers[stream].idle;
    }
    // A stop ends the wait; once it has come, only a second one does.
    HANDLE stop = !stop_requested() ? stopped_event : !stop_insisted() ? insisted_event : nullptr;
    if (stop != nullptr) handles[count++] = stop;
    DWORD wait_ms = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    if (ready.stream[STATUS_STREAM] || ready.stream[ERROR_STREAM]) wait_ms = 0;
    if (count == 0)
        Sleep(wait_ms);
    else if (WaitForMultipleObjects(count, handles, FALSE, wait_ms) == WAIT_FAILED)
        return static_cast<int>(GetLastError());
    if (watched.datagram && WaitForSingleObject(socket_event, 0) == WAIT_OBJECT_0) {
        // The receive that follows has the system set it again while datagrams remain.
        WSAResetEvent(socket_event);
        ready.datagram = true;
    }
    for (standard_stream stream : {STATUS_STREAM, ERROR_STREAM})
        if (watched.stream[stream] && writers[stream].idle != nullptr)
            ready.stream[stream] = WaitForSingleObject(writers[stream].idle, 0) == WAIT_OBJECT_0;
    return 0;
}

int udp_receive(socket_handle sock, unsigned char* buffer, std::size_t capacity, bool& received,
                std::size_t& datagram_size) {
    int size = ::recv(static_cast<SOCKET>(sock), reinterpret_cast<char*>(buffer),
                      static_cast<int>(capacity), 0);
    received = true;
    if (size != SOCKET_ERROR) {
        datagram_size = static_cast<std::size_t>(size);
        return 0;
    }
    int error = WSAGetLastError();
    // Windows fails the receive of a datagram longer than the buffer instead of reporting its
    // length; it is still one datagram of the wrong size, taken off the queue.
    if (error == WSAEMSGSIZE) {
        datagram_size = capacity + 1;
        return 0;
    }
    received = false;
    return error == WSAEWOULDBLOCK ? 0 : error;
}

int udp_discarded(socket_handle, bool& known, std::uint64_t&) {
    known = false; // Winsock keeps no count of what it discarded
    return 0;
}

bool stop_requested() { return stop_events > 0; }

bool stop_insisted() { return stop_events >= 2; }

#ifdef TOLVEX_TESTING
void set_stop_requested(bool requested) { stop_events = requested ? 1 : 0; }

void set_stop_insisted() { stop_events = 2; }
#endif

void report_stopped() {
    if (finished_event != nullptr) SetEvent(finished_event);
}

std::string system_error_text(int code) {
    // A reader that went away, however the system words it, is what Linux calls it.
    if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED)
        return "Broken pipe";
    // Wide text, whatever the language of Windows: the console shows it as the system wrote it.
    wchar_t text[512];
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                       static_cast<DWORD>(std::size(text)), nullptr);
    // The system's sentences end in a full stop and CRLF; the message line adds its own end.
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                          text[length - 1] == L' ' || text[length - 1] == L'.'))
        --length;
    if (length > 0) return utf8(std::wstring_view(text, length));
    // Some systems (Wine among them) carry no text for Winsock's codes: Windows' own words for
    // those a UDP endpoint can meet.
    struct known {
        int code;
        const char* text;
    };
    static constexpr known WINSOCK_TEXTS[] = {
        {WSAEACCES, "An attempt was made to access a socket in a way forbidden by its access "
                    "permissions"},
        {WSAEADDRINUSE, "Only one usage of each socket address (protocol/network address/port) "
                        "is normally permitted"},
        {WSAEADDRNOTAVAIL, "The requested address is not valid in its context"},
        {WSAEAFNOSUPPORT, "An address incompatible with the requested protocol was used"},
        {WSAEINVAL, "An invalid argument was supplied"},
        {WSAEMFILE, "Too many open sockets"},
        {WSAENETDOWN, "A socket operation encountered a dead network"},
        {WSAENOBUFS, "An operation on a socket could not be performed because the system lacked "
                     "sufficient buffer space or because a queue was full"},
        {WSANOTINITIALISED, "Either the application has not called WSAStartup, or WSAStartup "
                            "failed"},
    };
    for (const known& entry : WINSOCK_TEXTS)
        if (entry.code == code) return entry.text;
    return "Windows error " + std::to_string(code);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

int file_create(const char* path, os_file& file) {
    // Others may read the log while it is written (a viewer following it), but not write,
    // delete or rename it: no FILE_SHARE_DELETE.
    // That share mode is also the lock: a second tolvex cannot open it for writing.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!valid(handle)) return static_cast<int>(GetLastError());
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return FILE_NOT_REGULAR;
    }
    file = reinterpret_cast<os_file>(handle);
    return 0;
}

int file_read_at(os_file file, std::uint64_t offset, char* data, std::size_t size,
                 std::size_t& got) {
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    BOOL ok = ReadFile(reinterpret_cast<HANDLE>(file), data,
                       static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &done, &where);
    got = done;
    return ok || GetLastError() == ERROR_HANDLE_EOF ? 0 : static_cast<int>(GetLastError());
}

int file_truncate(os_file file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(file), FileEndOfFileInfo, &end,
                                    sizeof end))
        return static_cast<int>(GetLastError());
    return 0;
}

int file_close(os_file file) {
    return CloseHandle(reinterpret_cast<HANDLE>(file)) ? 0 : static_cast<int>(GetLastError());
}

int file_status_of(os_file file, file_status& status) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &information))
        return static_cast<int>(GetLastError());
    status.identity = {information.dwVolumeSerialNumber,
                       std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    status.size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    status.links = information.nNumberOfLinks;
    return 0;
}

int path_identity(const char* path, bool& exists, file_identity& identity) {
    // No access asked for, only the file's identity: opens even what others hold open.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    exists = valid(handle);
    if (!exists) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? 0
                   : static_cast<int>(error);
    }
    file_status status;
    int error = file_status_of(reinterpret_cast<os_file>(handle), status);
    identity = status.identity;
    CloseHandle(handle);
    return error;
}

const int INTERRUPTED_CALL = ERROR_OPERATION_ABORTED;
const int IO_ERROR = ERROR_WRITE_FAULT;

int system_write(os_file file, bool at_offset, std::uint64_t offset, const char* data,
                 std::size_t size, std::size_t& written) {
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    BOOL ok = WriteFile(reinterpret_cast<HANDLE>(file), data,
                        static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &done,
                        at_offset ? &where : nullptr);
    written = done;
    return ok ? 0 : static_cast<int>(GetLastError());
}

bool address_in_use(int code) {
    // WSAEACCES: another program holds the port for its exclusive use.
    return code == WSAEADDRINUSE || code == WSAEACCES;
}

std::string file_display_name(const char* name) {
    // Double-clicked programs run in folders users do not think of: say which one.
    wchar_t full[MAX_PATH * 4];
    DWORD length =
        GetFullPathNameW(wide(name).c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    if (length == 0 || length >= std::size(full)) return name;
    return utf8(std::wstring_view(full, length));
}

std::string file_error_text(int code, const char* path) {
    switch (code) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "another program has it open, perhaps another tolvex writing it; close it there "
                   "and start tolvex again";
        case ERROR_ACCESS_DENIED: {
            DWORD attributes = GetFileAttributesW(wide(path).c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES)
                return "this folder cannot be written to; run tolvex from a folder of your own, "
                       "such as Documents";
            if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                return "a folder of that name is in the way; rename or move it";
            if (attributes & FILE_ATTRIBUTE_READONLY)
                return "the file is read-only; clear Read-only in its Properties";
            return "access is denied; the file or its folder is protected";
        }
        default:
            return error_text(code);
    }
}

void show_activity(const std::string& text) {
    wchar_t title[1024];
    DWORD length = GetConsoleTitleW(title, static_cast<DWORD>(std::size(title)));
    if (!title_changed) old_title.assign(title, length);
    title_changed = SetConsoleTitleW(wide(text).c_str()) != 0 || title_changed;
}

void platform_finish() {
    if (title_changed) SetConsoleTitleW(old_title.c_str());
    // Only a window of its own, opened for it by Explorer, vanishes before its last words can be
    // read: never when run from a shell, when the console is going, or when input is no console.
    DWORD processes[2];
    if (closing || GetConsoleProcessList(processes, 2) != 1) return;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(input)) return;
    write_error_line("Press Enter to close this window.");
    holding_window = true;
    FlushConsoleInputBuffer(input); // keys pressed while it ran do not count
    wchar_t typed[64];
    DWORD count = 0;
    while (!closing &&
           ReadConsoleW(input, typed, static_cast<DWORD>(std::size(typed)), &count, nullptr) &&
           count > 0)
        if (std::wstring_view(typed, count).find_first_of(L"\r\n") != std::wstring_view::npos)
            break;
}
