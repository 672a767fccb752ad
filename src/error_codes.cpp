/*
 * Turns a failure code into the words of a message. The program's own codes are negative and have
 * fixed phrases here, while the system's are positive and are worded by the platform, so the two
 * kinds never collide.
 */
#include "error_codes.h"

#include "platform.h"

std::string error_text(int code) {
    switch (code) {
        case WRITE_INTERRUPTED:
            return "interrupted by the stop";
        case OUTPUT_GONE:
            return "the terminal went away";
        case FILE_NOT_REGULAR:
            return "not a regular file";
        case FILE_LOCKED:
            return "another program (perhaps another tolvex) is writing it";
        case LOG_REMOVED:
            return "removed while running";
        case LOG_REPLACED:
            return "replaced while running";
        case LOG_RENAMED:
            return "renamed or moved while running";
        case LOG_EMPTIED:
            return "emptied by another program while running";
        case LOG_CUT:
            return "cut short by another program while running";
        case LOG_EXTENDED:
            return "written to by another program while running";
        case LOG_OVERWRITTEN:
            return "overwritten by another program while running";
        // Zero and positive codes end here, as would a new negative code without a case of its own
        // above.
        default:
            return system_error_text(code);
    }
}
