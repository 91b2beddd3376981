// Build-time settings; every program variant defines them (cmake/Programs.cmake).
#pragma once

#include <string_view>

namespace settings {

extern const std::string_view AppName;     // placeholder "no_project_provided"
extern const std::string_view AppExe;      // placeholder "no_exe_specified"
extern const std::string_view Env;         // placeholder "no_env_provided"
extern const std::string_view UpdateHost;  // the update server's host[:port]

inline constexpr std::string_view kNoAppName = "no_project_provided";
inline constexpr std::string_view kNoAppExe = "no_exe_specified";
inline constexpr std::string_view kNoEnv = "no_env_provided";

}  // namespace settings
