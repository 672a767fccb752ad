// The floor of tolvex's job: the same system calls per datagram (wait, receive, write a status
// line, append a row to the log's buffer and write it out as tolvex does) with nothing decoded,
// computed or formatted.
#include "csv_log.h"
#include "platform.h"
#include "telemetry_packet.h"

#include <cstdio>
#include <cstring>

int main() {
    const char status[] = "Surge:  0.41g Sway: -0.03g Heave:  1.01g          \r";
    const char row[] = "12.340000,0.406123,-0.031234,1.012345\n";
    socket_handle sock;
    csv_log log;
    bool stdout_open;
    if (platform_start(stdout_open) != 0 || streams_open() != 0 ||
        udp_bind("127.0.0.1", 4321, sock) != 0 || log_open(log, LOG_NAME) != 0) {
        std::fprintf(stderr, "baseline: cannot start\n");
        return 1;
    }
    unsigned char buffer[PACKET_SIZE];
    while (!stop_requested()) {
        bool received = false;
        std::size_t size = 0, written = 0;
        wait_set watched, ready;
        watched.datagram = true;
        if (wait_for(sock, watched, 1000, ready) != 0) break;
        if (!ready.datagram) continue;
        if (udp_receive(sock, buffer, sizeof buffer, received, size) != 0) break;
        if (!received || size != PACKET_SIZE) continue;
        if (stream_write(STATUS_STREAM, status, sizeof status - 1, written) != 0) break;
        log.pending.append(row, sizeof row - 1);
        ++log.pending_rows;
        if (log.pending.size() >= LOG_BUFFER_BYTES && log_write_out(log, log_clock::now()) != 0)
            break;
    }
    return log_close(log) == 0 ? 0 : 1;
}
