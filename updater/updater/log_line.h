// The texts of the daily log: the file's date and the line format.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/sys.h"

namespace updater {

// "DD_MM_YYYY", as the log file's name shows the day.
std::string logFileDate(const platform::sys::LocalTime& t);

// "YYYY/MM/DD HH:MM:SS " + message + one line feed, which a message may bring itself. Control
// characters inside the message are escaped ("\n", "\r", "\t", "\x07"), so the line is one line.
std::string formatLogLine(const platform::sys::LocalTime& t, std::string_view message);

}  // namespace updater
