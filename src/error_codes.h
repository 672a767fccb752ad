// Every failure code of tolvex's own, beside the system's (positive, 0 for none), and the one
// function that words either kind.
#pragma once

#include <string>

// A write that a stop request cut short.
inline constexpr int WRITE_INTERRUPTED = -1;
// A terminal that went away (its window closed): a stop, not a failure.
inline constexpr int OUTPUT_GONE = -2;
// Refusals of the log's name: a pipe, a device or a socket, which could block the run or take
// the readings somewhere unseen; another program holds the file's lock.
inline constexpr int FILE_NOT_REGULAR = -4;
inline constexpr int FILE_LOCKED = -5;
// What other programs did to the log while it was written. The name no longer leads to it:
inline constexpr int LOG_REMOVED = -10;  // nothing is there, and the file has no name left
inline constexpr int LOG_REPLACED = -11; // another file is there, and the file has no name left
inline constexpr int LOG_RENAMED = -12;  // the file lives on under another name
// Its length is not what was written to it:
inline constexpr int LOG_EMPTIED = -13;
inline constexpr int LOG_CUT = -14;         // shorter, not empty
inline constexpr int LOG_EXTENDED = -15;    // longer: another program wrote after the rows
inline constexpr int LOG_OVERWRITTEN = -16; // the last row is not where it was written

// What the code means, in the words of a message: tolvex's own, or the system's.
std::string error_text(int code);
