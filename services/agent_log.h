// The remote-access agent's own log: a file named by its setting "logFile", never the engine's
// log. Errors are also printed to standard output as "OvtAgent: <message>". The file stops
// growing past 1 MiB (checked every 30th write) and stays off for the rest of the run.
// Secrets never reach it: callers log "***" in their place, and every text argument passes
// OVTLOG_mask (addresses lose their user information and the values of their queries, by the
// engine's one rule and more).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int OVTLOG_MAX_SIZE = 0x100000;
constexpr int OVTLOG_MESSAGE_SIZE = 800;

void OVTLOG_setFile(const char *name); // "" switches the log off
// text as the one rule of what may be shown has it (LOG_redactUrl's), then with the whole user
// part of every address as "***@" and every query or fragment value as "***".
std::string OVTLOG_mask(const char *text);
int OVTLOG_isOn();
// Creates the file anew (owner-only) with the start banner; settings: the settings lines.
void OVTLOG_start(const char *settings);
// Writes format with text (null: format as it is), with the time stamp first when time is 1.
// 1 when the size limit stopped the logger.
int OVTLOG_write(int time, const char *format, const char *text);
int OVTLOG_writeInt(int time, const char *format, int number); // format with one "%d"
// "Error %d: " (for a code other than 0) and the message: on standard output and in the log.
void OVTLOG_error(int code, const char *format, const char *text);
void OVTLOG_errorInt(int code, const char *format, int number);
void OVTLOG_flush();
void OVTLOG_close();
void OVTLOG_end(); // "\n", "Bye.\n" with time, close
int64_t OVTLOG_fileSize(FILE *stream); // size of an open stream; its position kept
